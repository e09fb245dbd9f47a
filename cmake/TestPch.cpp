// Compiles the test executables' shared precompiled header (see quenlor_test_build).
int main() {
  return 0;
}
