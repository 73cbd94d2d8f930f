int main() { return 2; }  // PLACEHOLDER: written with whole-path conversion.
