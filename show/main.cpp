#include "studio/studio.h"

void ShowMain();

int main(int argc, char** argv) { return studio::Main(argc, argv, ShowMain); }
