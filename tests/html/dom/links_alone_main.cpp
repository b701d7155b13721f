// Linked with every object of the document library and nothing above it: the
// program exists so that a call from the tree into the view library (which
// sits above it) fails the build.
int main() { return 0; }
