#include "dialogue.h"

int main(int argc, char** argv) { return audiolist::run_program(argc, argv); }
