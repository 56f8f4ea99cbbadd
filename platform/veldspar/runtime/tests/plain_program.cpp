// A program not built for veldspar.
int main() { return 0; }
