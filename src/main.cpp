#include "cmd/root.h"

int main(int argc, char** argv) { return veskv2::cmd::Execute(argc, argv); }
