#include "app/tesk_deformation_test.h"

#include <fstream>

int Tesk_deformation_test(const char* config_path) {
    std::ifstream in(config_path);
    if (!in) return -1;
    return 0;
}
