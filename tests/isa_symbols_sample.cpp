// An object that defines a weak symbol, for the test that tests/isa_symbols.sh finds one.
inline int Twice(int x) { return 2 * x; }

int (*twice)(int) = Twice;
