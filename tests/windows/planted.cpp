// A DLL for the start-up test: a file of this name beside the executable must not be loaded
// when a DLL is asked for by name.
extern "C" __declspec(dllexport) int korvalis_planted() {
  return 1;
}
