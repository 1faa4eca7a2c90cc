#pragma once

// Performs the whole deformation run once, driven by a configuration file.
//   config_path  configuration file, relative to the working directory
// Returns 0 on a normal end, -1 when the configuration file cannot be opened,
// -2 when the mesh cannot be read.
int Tesk_deformation_test(const char* config_path);
