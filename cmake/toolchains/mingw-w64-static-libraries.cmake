# Loaded after the Windows platform files: libraries are found as static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
