/*
 * Hands the show's data files and picture mask to the studio framework, which runs ShowMain.
 */
#include "show/data_files.h"
#include "studio/studio.h"

void ShowMain();

int main(int argc, char** argv) {
    studio::RunInputs inputs{{std::begin(kShowDataFiles), std::end(kShowDataFiles)}, kPictureMask};
    return studio::Main(argc, argv, ShowMain, inputs);
}
