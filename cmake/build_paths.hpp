// Paths of this checkout and build folder for the tests and tools that read or run what it holds.
#pragma once

// Each program defines only those it was given by korvalis_build_paths() (cmake/build_paths.cmake),
// in a generated source of its own; all are Unix paths, also in the Windows build.
namespace korvalis::build_paths {
extern const char kInvoke[];                // korvalis-invoke
extern const char kInstaller[];             // the installer the program drives
extern const char kRecorder[];              // the recording stand-in child, a console program
extern const char kLauncherRecorder[];      // the same as a windowed program, as the launcher is
extern const char kFileHolder[];            // holds a file without sharing for a while
extern const char kSilentRuntime[];         // the folder of a runtime that never answers
extern const char kStandinRuntimeFolder[];  // the stand-in WebView2 runtime's browser folder
extern const char kUiFolder[];              // the page's sources (ui/)
extern const char kPageWorkFolder[];        // the page as the build prepared it for embedding
extern const char kShellTestFolder[];       // tests/shell, with its test pages
extern const char kPowershellDriver[];      // the driver script of the PowerShell tests
extern const char kDemoBundle[];            // the dev server's demo launcher bundle
extern const char kBundleTool[];            // korvalis-bundle, the maker's tool
extern const char kBenchPageFolder[];       // the event benchmark's page
extern const char kBridgeScript[];          // the shell's bridge script
}  // namespace korvalis::build_paths
