/*
 * Runs the command line with AttachResourceCommands as its one attacher; Execute's result becomes
 * the exit status.
 */
#include "cmd/root.h"
#include "veskcommands/tree.h"

int main(int argc, char** argv) {
  return veskv2::cmd::Execute(argc, argv, {veskv2::cmd::vesk::AttachResourceCommands});
}
