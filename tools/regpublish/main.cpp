int main() { return 2; }  // PLACEHOLDER: written with the driver.
