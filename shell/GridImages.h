// The message grid's pictures, drawn here as pixel art: the header images
// (12 pixels wide) and the cell images (16 x 16). The index numbers are the
// ones the rest of the program uses.
#pragma once

#include <wx/bitmap.h>

enum OrvanGridHeaderImage {
    GRID_HEADER_PAGE = 0,        // a page with a folded corner
    GRID_HEADER_EXCLAMATION = 1, // an exclamation mark
    GRID_HEADER_CLIP = 2,        // a paper clip
};

enum OrvanGridCellImage {
    GRID_IMAGE_ENVELOPE = 38,   // a closed yellow envelope
    GRID_IMAGE_ARROW_DOWN = 54, // a blue arrow pointing down
    GRID_IMAGE_CLIP = 56,       // a paper clip
};

// An invalid bitmap for an index without a picture.
wxBitmap GetGridHeaderImage(int index);
wxBitmap GetGridCellImage(int index);
