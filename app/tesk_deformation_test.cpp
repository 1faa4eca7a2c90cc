/*
 * Runs one deformation session: reads the configuration, loads its mesh into the process-wide V
 * and F, and returns deformation_run's result. It returns -1 when the configuration read fails and
 * -2 when the mesh read fails.
 */
#include "app/tesk_deformation_test.h"

#include <iostream>

#include "app/deformation_run.h"
#include "app/init_config.h"
#include "app/mesh_io.h"

Eigen::MatrixXd V;
Eigen::MatrixXi F;

int Tesk_deformation_test(const char* config_path) {
    InitConfig config;
    if (!read_init_config(config_path, config)) return -1;
    if (config.m_mesh_path.empty()) {
        std::cerr << "configuration file " << config_path << ": no \"mesh:\" line names a mesh file"
                  << std::endl;
    }
    if (!read_mesh(config.m_mesh_path, V, F)) {
        std::cout << "cant' open mesh file " << config.m_mesh_path << " in Tesk_deformation_test!"
                  << std::endl;
        return -2;
    }
    return deformation_run(config, V, F);
}
