#include <cstdio>
int main() { std::puts("gwhost"); return 0; }
