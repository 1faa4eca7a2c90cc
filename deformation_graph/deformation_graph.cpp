#include "deformation_graph/deformation_graph.h"

DeformationGraph::DeformationGraph() : m_radius(0.0) {}

DeformationGraph::~DeformationGraph() = default;

bool DeformationGraph::save(std::string) { return false; }

bool DeformationGraph::load(std::string) { return false; }

void distances_to_weights(IndexWeightList&) {}
