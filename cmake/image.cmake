# The PE32+ image build (regulatory.efi); written with the image loader.
