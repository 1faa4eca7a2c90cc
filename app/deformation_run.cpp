#include "app/deformation_run.h"

int deformation_run(const InitConfig&, Eigen::MatrixXd&, Eigen::MatrixXi&) {
    return 0;
}
