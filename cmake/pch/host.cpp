// The file the precompiled headers of cmake/kestrune.cmake are built with.
