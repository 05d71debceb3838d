/*
 * Holds the grid's header and cell pictures as static XPM string arrays and turns an enum index
 * from the header into a wxBitmap built from the matching array. Each array starts with the XPM
 * values line (width, height, colour count, characters per pixel), then one line per colour, then
 * one string per pixel row, so the row strings must match the stated width and height. The two
 * lookups are independent and cache nothing, so each call builds a new bitmap.
 */
#include "shell/GridImages.h"

namespace {

// The pictures below are drawn row by row: keep them so.
// clang-format off
// Header images: 12 x 13.
const char* const kPage[] = {
    "12 13 4 1", ". c None", "# c #505050", "w c #FFFFFF", "g c #A8B0C0",
    "..######....",
    "..#wwww##...",
    "..#wwww#g#..",
    "..#wwww#gg#.",
    "..#wwww####.",
    "..#wwwwwww#.",
    "..#wgggggw#.",
    "..#wwwwwww#.",
    "..#wgggggw#.",
    "..#wwwwwww#.",
    "..#wgggggw#.",
    "..#wwwwwww#.",
    "..#########.",
};

const char* const kExclamation[] = {
    "12 13 2 1", ". c None", "r c #C01818",
    "............",
    ".....rr.....",
    "....rrrr....",
    "....rrrr....",
    "....rrrr....",
    ".....rr.....",
    ".....rr.....",
    ".....rr.....",
    "............",
    "............",
    ".....rr.....",
    ".....rr.....",
    "............",
};

// A smaller copy of kClip sized to the 12 x 13 header format, so GRID_HEADER_CLIP and
// GRID_IMAGE_CLIP are separate pictures of different sizes.
const char* const kClipSmall[] = {
    "12 13 2 1", ". c None", "k c #505050",
    "......kk....",
    ".....k..k...",
    ".....k..k...",
    "...k.k..k...",
    "...k.k..k...",
    "...k.k..k...",
    "...k.k..k...",
    "...k.k..k...",
    "...k.k..k...",
    "...k....k...",
    "...k....k...",
    "....k..k....",
    ".....kk.....",
};

// Cell images: 16 x 16.
const char* const kEnvelope[] = {
    "16 16 3 1", ". c None", "o c #8A6A10", "y c #FFDC50",
    "................",
    "................",
    "................",
    ".oooooooooooooo.",
    ".ooyyyyyyyyyyoo.",
    ".oyoyyyyyyyyoyo.",
    ".oyyoyyyyyyoyyo.",
    ".oyyyoyyyyoyyyo.",
    ".oyyyyooooyyyyo.",
    ".oyyyyyyyyyyyyo.",
    ".oyyyyyyyyyyyyo.",
    ".oyyyyyyyyyyyyo.",
    ".oooooooooooooo.",
    "................",
    "................",
    "................",
};

const char* const kArrowDown[] = {
    "16 16 3 1", ". c None", "d c #1A3C8C", "b c #3C7CE0",
    "................",
    "................",
    ".....dddddd.....",
    ".....dbbbbd.....",
    ".....dbbbbd.....",
    ".....dbbbbd.....",
    ".....dbbbbd.....",
    ".....dbbbbd.....",
    "..dddbbbbbbddd..",
    "...dbbbbbbbbd...",
    "....dbbbbbbd....",
    ".....dbbbbd.....",
    "......dbbd......",
    ".......dd.......",
    "................",
    "................",
};

const char* const kClip[] = {
    "16 16 2 1", ". c None", "k c #404040",
    "................",
    "........kk......",
    ".......k..k.....",
    ".......k..k.....",
    ".....k.k..k.....",
    ".....k.k..k.....",
    ".....k.k..k.....",
    ".....k.k..k.....",
    ".....k.k..k.....",
    ".....k.k..k.....",
    ".....k.k..k.....",
    ".....k....k.....",
    ".....k....k.....",
    "......k..k......",
    ".......kk.......",
    "................",
};
// clang-format on

} // namespace

// Maps header indexes 0 to 2 to their arrays. Any other index, including a cell index such as 38,
// reaches the default and yields a bitmap whose IsOk() is false.
wxBitmap GetGridHeaderImage(int index) {
    switch (index) {
    case GRID_HEADER_PAGE: return wxBitmap(kPage);
    case GRID_HEADER_EXCLAMATION: return wxBitmap(kExclamation);
    case GRID_HEADER_CLIP: return wxBitmap(kClipSmall);
    default: return wxBitmap();
    }
}

// Cell indexes are sparse (38, 54, 56), so a header index such as 2 reaches the default and
// returns an invalid bitmap, not a clip picture.
wxBitmap GetGridCellImage(int index) {
    switch (index) {
    case GRID_IMAGE_ENVELOPE: return wxBitmap(kEnvelope);
    case GRID_IMAGE_ARROW_DOWN: return wxBitmap(kArrowDown);
    case GRID_IMAGE_CLIP: return wxBitmap(kClip);
    default: return wxBitmap();
    }
}
