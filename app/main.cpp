/*
 * Passes init.txt to Tesk_deformation_test and returns its result as the process exit status.
 */
#include "app/tesk_deformation_test.h"

int main(int, char**) {
    return Tesk_deformation_test("init.txt");
}
