// The words of the invitation. Edit them here.
//
// They are written in UTF-8 so that they read well in an editor, and turned
// into code page 437 bytes (the fonts' encoding) once at start-up. Title lines
// may use the characters 32 to 121; pages may also use 122 ('z') and the
// letters á í ó ú ñ and ¡. The fonts have no accented capitals, so headings
// are written in mixed case, where Spanish keeps its accents. Each page must
// keep its number of lines: the pages' timing below was made for them.
#include "show/texts.h"

#include <cstring>

char TitleLines[kTitleLineCount][kTitleLineBytes];
char TextPages[kPageCount][kPageBytes];

// How many song position changes each page stays; 0 and 1 both mean one.
const int32_t PageHoldCounts[kPageCount] = {
    0, 0, 2, 0, 0, 2, 0, 2, 0, 4, 0, 0, 4, 0, 4, 0, 4,
    2, 0, 2, 0, 4, 0, 4, 0, 2, 0, 1, 0, 0, 2, 0, 0, 4,
};

const char* const kTitleSource[kTitleLineCount] = {
    " ",
    " ",
    "T E L V O",
    // Most lines leave their middle line empty: the scene's picture sits in
    // that band, between the two lines of text, and only the banner's scene
    // takes a word of its own (on the ribbon, where "T E L V O" stands).
    "TELVO\n\n te invita",
    "a una nueva\n\nparty",
    "en\nRobledal\n (Almenara)",
    "a 40 km al norte\n\nde la capital",
    "trae tus\n\n producciones",
    "no faltes,\nque te\nesperamos...",
    "la fiesta va\n\na ser enorme...",
};

const char* const kPageSource[kPageCount] = {
    // 0, 1: the empty pages between two rounds.
    "",
    "",
    // 2: where and when. The web page shows it too (its end screen and link
    // preview, web/page_texts.cpp): name, place, then two lines of dates.
    "LA FORJA PARTY\n"
    "Robledal (Almenara)\n"
    "viernes 14, sábado 15 y domingo 16\n"
    "de marzo\n"
    "abrimos el viernes a las 17:00\n"
    "cerramos el domingo a las 14:00\n"
    "en el Polideportivo Municipal",
    // 3: the competitions follow.
    "Y ahora, las competiciones\n"
    "y sus reglas:\n",
    // 4, 5: 4 KB intros.
    "Intros de 4 KB",
    "PC: un solo ejecutable de DOS\n"
    "que funcione con 4 MB de memoria\n"
    "y una VGA normal.\n"
    "Amiga: un solo ejecutable\n"
    "para un A500 con 1 MB.\n"
    "Sin ficheros de datos aparte\n"
    "y sin cargar nada de la red.\n"
    "\n"
    "Tamaño máximo:\n"
    "4096 bytes",
    // 6, 7: 64 KB intros.
    "Intros de 64 KB",
    "PC: debe terminar sola o\n"
    "al pulsar Esc, y volver a DOS\n"
    "sin colgar la máquina.\n"
    "Amiga: debe volver al Workbench\n"
    "o reiniciar limpiamente.\n"
    "La música va dentro o aparte,\n"
    "pero cuenta en el tamaño.\n"
    "\n"
    "Tamaño máximo:\n"
    "65536 bytes",
    // 8, 9: demos.
    "Demos",
    "Para PC o Amiga, con cualquier\n"
    "tarjeta de sonido corriente.\n"
    "Debe funcionar en las máquinas\n"
    "de la party: avisad con tiempo\n"
    "si necesitáis algo especial.\n"
    "Duración máxima: 10 minutos.\n"
    "\n"
    "Tamaño máximo:\n"
    "3 disquetes de 1.44 MB",
    // 10, 11, 12: music, four channels.
    "Competición de música",
    "Cuatro canales",
    "Formato MOD de 4 canales,\n"
    "tocado con el reproductor\n"
    "de la organización.\n"
    "\n"
    "Duración máxima: 4 minutos.\n"
    "Tamaño máximo: 400 KB.\n"
    "\n"
    "Nada de samples robados\n"
    "de otros módulos.",
    // 13, 14: multichannel.
    "Multicanal",
    "Formatos XM, S3M o IT,\n"
    "hasta 32 canales.\n"
    "Duración máxima: 5 minutos.\n"
    "Tamaño máximo: 1 MB.\n"
    "\n"
    "Se valora la mezcla.",
    // 15, 16, 17: 2D graphics.
    "Gráficos 2D",
    "Hechos a mano, con el programa\n"
    "de dibujo que queráis.\n"
    "\n"
    "Formatos: PCX, LBM o GIF.\n"
    "\n"
    "Como mucho 256 colores.",
    "No se aceptan imágenes\n"
    "escaneadas ni renderizadas.\n"
    "\n"
    "Traed los pasos intermedios:\n"
    "el jurado puede pedirlos.\n"
    "\n"
    "Resolución máxima:\n"
    "640 x 480 en PC, 320 x 256 en Amiga",
    // 18, 19: 3D graphics.
    "Gráficos 3D",
    "Una sola imagen renderizada\n"
    "con cualquier programa 3D.\n"
    "\n"
    "Formatos: PCX, TGA o GIF.\n"
    "Hasta 16 millones de colores.\n"
    "\n"
    "Resolución máxima:\n"
    "800 x 600\n"
    "\n"
    "Traed la escena original.",
    // 20, 21: 3D animation.
    "Animación 3D",
    "Una animación renderizada\n"
    "con cualquier programa 3D.\n"
    "\n"
    "Formatos: FLI, FLC o AVI,\n"
    "que se vea en un PC de la party.\n"
    "\n"
    "Duración máxima: 2 minutos.\n"
    "Resolución máxima: 640 x 480.\n"
    "\n"
    "Puede llevar música,\n"
    "pero el jurado vota la imagen.",
    // 22, 23: 2D animation.
    "Animación 2D",
    "Dibujada a mano, fotograma\n"
    "a fotograma.\n"
    "\n"
    "Formatos: FLI, FLC o ANIM.\n"
    "Como mucho 256 colores.\n"
    "\n"
    "Duración máxima: 1 minuto.\n"
    "Resolución máxima: 320 x 200.\n"
    "\n"
    "Traed los bocetos:\n"
    "se expondrán en la sala.",
    // 24, 25: the party's poster.
    "El cartel de la party",
    "Diseñad el cartel de la\n"
    "próxima edición.\n"
    "\n"
    "Estilo libre, en papel\n"
    "o en el ordenador.\n"
    "\n"
    "En papel: tamaño A3 como mucho.\n"
    "En el ordenador: PCX o GIF.\n"
    "\n"
    "El ganador será el cartel oficial.",
    // 26, 27: video.
    "Competición de vídeo",
    "Un vídeo de 3 minutos como mucho,\n"
    "en cinta VHS.\n"
    "Tema libre, sin nada ofensivo.\n"
    "¡Sorprendednos!",
    // 28, 29, 30: the fast competition.
    "Y para los más rápidos...",
    "Fast compo",
    "Se anuncia el tema en la party\n"
    "y hay 2 horas para entregar.\n"
    "\n"
    "Categorías:\n"
    "música de 4 canales,\n"
    "gráfico de 16 colores\n"
    "y efecto en ensamblador.",
    // 31, 32, 33: games.
    "Y para terminar...",
    "Competición de juegos",
    "¡Prohibido ganar con trampas!",
};

namespace {
// The few letters of code page 437 that the texts may use, besides ASCII.
struct Letter {
    const char* utf8;
    char cp437;
};
const Letter kLetters[] = {
    {"á", '\xA0'}, {"í", '\xA1'}, {"ó", '\xA2'}, {"ú", '\xA3'}, {"ñ", '\xA4'}, {"¡", '\xAD'},
};

}  // namespace

bool EncodeText(const char* utf8, char* out, size_t capacity) {
    size_t n = 0;
    for (const char* p = utf8; *p;) {
        char c = *p;
        size_t used = 1;
        if (static_cast<unsigned char>(c) >= 0x80) {
            c = 0;
            for (const auto& l : kLetters) {
                size_t len = strlen(l.utf8);
                if (strncmp(p, l.utf8, len) == 0) {
                    c = l.cp437;
                    used = len;
                }
            }
            if (!c) return false;
        }
        if (n + 1 >= capacity) return false;
        out[n++] = c;
        p += used;
    }
    out[n] = 0;
    return true;
}

bool BuildTexts() {
    bool ok = true;
    for (int i = 0; i < kTitleLineCount; ++i)
        ok &= EncodeText(kTitleSource[i], TitleLines[i], kTitleLineBytes);
    for (int i = 0; i < kPageCount; ++i) ok &= EncodeText(kPageSource[i], TextPages[i], kPageBytes);
    return ok;
}
