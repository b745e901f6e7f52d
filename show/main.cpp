#include "platform/platform.h"

void ShowMain();

int main(int argc, char** argv) { return platform::Run(argc, argv, ShowMain); }
