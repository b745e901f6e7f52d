/* A stand-in for ffmpeg.exe in the Windows program's test: it opens the two
 * inputs named after "-i" as files (the named pipes), reads both to their
 * end at once (as ffmpeg does, one thread each), then writes to the output,
 * the last argument, how many bytes each brought:
 *   pictures BYTES sound BYTES
 * Its own status is 0, or 3 and 4 when an input or the output cannot be
 * opened. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long long counts[2];
static const char* names[2];

/* Past the "file:" of a URL. */
static const char* Path(const char* url) { return strncmp(url, "file:", 5) == 0 ? url + 5 : url; }

static DWORD WINAPI Read(LPVOID which) {
    const int i = (int)(intptr_t)which;
    FILE* in = fopen(Path(names[i]), "rb");
    if (!in) {
        fprintf(stderr, "stand-in: cannot open %s\n", names[i]);
        exit(3);
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) counts[i] += (long long)n;
    fclose(in);
    return 0;
}

int main(int argc, char** argv) {
    int found = 0;
    for (int i = 1; i + 1 < argc && found < 2; i++)
        if (strcmp(argv[i], "-i") == 0) names[found++] = argv[i + 1];
    if (found < 2) return 2;
    HANDLE readers[2];
    for (int i = 0; i < 2; i++) readers[i] = CreateThread(NULL, 0, Read, (LPVOID)(intptr_t)i, 0, NULL);
    WaitForMultipleObjects(2, readers, TRUE, INFINITE);
    FILE* out = fopen(Path(argv[argc - 1]), "wb");
    if (!out) return 4;
    fprintf(out, "pictures %lld sound %lld\n", counts[0], counts[1]);
    return fclose(out) == 0 ? 0 : 4;
}
