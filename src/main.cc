#include "dialogue.h"

int main() { return audiolist::run_program(); }
