// The program's own pictures: drawn here in code, or taken from the icon
// theme where a stock icon fits.
#pragma once

#include <wx/bitmap.h>
#include <wx/imaglist.h>

namespace art {

// The splash picture, 520 x 317.
wxBitmap SplashBitmap();

// The ribbon's main button, 42 x 42: a round blue button with the
// product's mark, transparent around it.
wxBitmap MainButtonImage();

// The ribbon panel's icon, 16 x 16.
wxBitmap PanelIcon();

// The image of a ribbon command, 32 x 32: theme icons for Open, Save, Help
// and About where the theme has them, drawn pictures otherwise and for
// Stop, Export and Log.
wxBitmap RibbonImage(int commandId);

// The folder tree's images, 16 x 16: 0 a folder with an envelope in front
// (folder items), 1 a plain folder (root items). The caller owns the list.
wxImageList* TreeImages();

// The output pane's small icon, 16 x 16: 166 in full colour, 165 in the
// sixteen colours of old displays.
wxBitmap OutputPaneIcon(int id);

// The window icon of the main frame.
wxBitmap AppIcon(int size);

} // namespace art
