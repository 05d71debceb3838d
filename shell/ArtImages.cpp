/*
 * Makes the program's bitmaps. Most are drawn with a wxGraphicsContext onto a transparent Canvas,
 * using the shared Folder, Envelope and Page shapes, which scale to the x, y, w and h they are
 * given. RibbonImage chooses, per command, between a drawing made here and a theme icon rescaled
 * to 32 x 32, and draws one when the theme has none. The splash is drawn on an opaque image, and
 * its corners are then painted in the splash window's transparent colour. OutputPaneIcon makes its
 * reduced-colour variant by quantizing the full-colour one.
 */
#include "shell/ArtImages.h"

#include "shell/FrameIds.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace art {
namespace {

// A transparent canvas of the given size that a graphics context draws on.
class Canvas {
public:
    explicit Canvas(int w, int h) : m_image(w, h) {
        m_image.InitAlpha();
        // InitAlpha leaves every pixel opaque, so the alpha bytes (one per pixel, w * h in all)
        // are zeroed. Anything the drawing leaves untouched then stays transparent.
        memset(m_image.GetAlpha(), 0, static_cast<size_t>(w) * static_cast<size_t>(h));
        m_gc.reset(wxGraphicsContext::Create(m_image));
        m_gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    }
    wxGraphicsContext& gc() { return *m_gc; }
    // Call this once, after all drawing is done: it releases the context, so gc() must not be used
    // afterwards.
    wxBitmap Finish() {
        m_gc.reset(); // flushes the drawing into the image
        return wxBitmap(m_image);
    }

private:
    wxImage m_image;
    std::unique_ptr<wxGraphicsContext> m_gc;
};

void Folder(wxGraphicsContext& gc, double x, double y, double w, double h) {
    gc.SetPen(wxPen(wxColour(176, 128, 20), 1));
    gc.SetBrush(wxBrush(wxColour(236, 184, 52)));
    wxGraphicsPath tab = gc.CreatePath();
    tab.MoveToPoint(x, y + h * 0.2);
    tab.AddLineToPoint(x + w * 0.38, y + h * 0.2);
    tab.AddLineToPoint(x + w * 0.48, y);
    tab.AddLineToPoint(x, y);
    tab.CloseSubpath();
    gc.DrawRoundedRectangle(x, y + h * 0.1, w * 0.45, h * 0.3, 1);
    gc.SetBrush(wxBrush(wxColour(250, 206, 84)));
    gc.DrawRoundedRectangle(x, y + h * 0.22, w, h * 0.78, 1.5);
}

// The flap is only stroked: a V from the top corners to the middle at 60% of the height, over the
// filled rectangle.
void Envelope(wxGraphicsContext& gc, double x, double y, double w, double h) {
    gc.SetPen(wxPen(wxColour(70, 90, 140), 1));
    gc.SetBrush(wxBrush(wxColour(250, 250, 252)));
    gc.DrawRectangle(x, y, w, h);
    wxGraphicsPath flap = gc.CreatePath();
    flap.MoveToPoint(x, y);
    flap.AddLineToPoint(x + w / 2, y + h * 0.6);
    flap.AddLineToPoint(x + w, y);
    gc.StrokePath(flap);
}

// The outline cuts off the top-right corner, from 70% of the width down to 22% of the height.
// DrawPath fills the shape white and also outlines it.
void Page(wxGraphicsContext& gc, double x, double y, double w, double h) {
    gc.SetPen(wxPen(wxColour(110, 110, 120), 1));
    gc.SetBrush(wxBrush(wxColour(255, 255, 255)));
    wxGraphicsPath p = gc.CreatePath();
    p.MoveToPoint(x, y);
    p.AddLineToPoint(x + w * 0.7, y);
    p.AddLineToPoint(x + w, y + h * 0.22);
    p.AddLineToPoint(x + w, y + h);
    p.AddLineToPoint(x, y + h);
    p.CloseSubpath();
    gc.DrawPath(p);
}

wxBitmap DrawExport() {
    Canvas c(32, 32);
    auto& gc = c.gc();
    Page(gc, 4.5, 2.5, 20, 27);
    gc.SetFont(wxFont(wxFontInfo(7).Bold()), wxColour(200, 80, 20));
    gc.DrawText("HTML", 6, 8);
    gc.SetPen(wxPen(wxColour(150, 150, 160), 1));
    for (int i = 0; i < 3; ++i)
        gc.StrokeLine(8, 19.5 + i * 3, 20, 19.5 + i * 3);
    // An arrow out of the page.
    gc.SetPen(wxPen(wxColour(30, 120, 40), 1));
    // The arrow is drawn last, so it lies over the page's right edge (the page ends at 24.5) and
    // reaches x 31, the last column.
    gc.SetBrush(wxBrush(wxColour(60, 170, 70)));
    wxGraphicsPath a = gc.CreatePath();
    a.MoveToPoint(17, 19);
    a.AddLineToPoint(24, 19);
    a.AddLineToPoint(24, 15);
    a.AddLineToPoint(31, 22);
    a.AddLineToPoint(24, 29);
    a.AddLineToPoint(24, 25);
    a.AddLineToPoint(17, 25);
    a.CloseSubpath();
    gc.DrawPath(a);
    return c.Finish();
}

wxBitmap DrawLog() {
    Canvas c(32, 32);
    auto& gc = c.gc();
    Page(gc, 5.5, 2.5, 21, 27);
    const wxColour lines[] = {wxColour(60, 90, 160), wxColour(120, 120, 130), wxColour(120, 120, 130),
                              wxColour(60, 90, 160), wxColour(120, 120, 130), wxColour(120, 120, 130)};
    // Lines are 3.4 apart from y 9, in groups of three: a blue line, a grey one, and a shorter
    // grey one (i = 2 and 5 end at 17, not 22).
    for (int i = 0; i < 6; ++i) {
        gc.SetPen(wxPen(lines[i], 2));
        gc.StrokeLine(9, 9 + i * 3.4, i % 3 == 2 ? 17 : 22, 9 + i * 3.4);
    }
    return c.Finish();
}

// Drawn stand-ins for theme icons that are missing.
wxBitmap DrawFallback(int commandId) {
    Canvas c(32, 32);
    auto& gc = c.gc();
    switch (commandId) {
    case ID_OPEN_FILE:
        Folder(gc, 3, 6, 26, 21);
        Envelope(gc, 10, 14, 14, 10);
        break;
    case ID_STOP_PROCESS: {
        gc.SetPen(wxPen(wxColour(150, 20, 20), 1));
        gc.SetBrush(wxBrush(wxColour(214, 48, 40)));
        wxGraphicsPath p = gc.CreatePath();
        // The vertices lie at 22.5° plus multiples of 45° on a circle of radius 14 around (16,
        // 16), so the octagon has flat sides; the first vertex is at about (28.9, 21.4).
        for (int i = 0; i < 8; ++i) {
            const double a = (i * 45 + 22.5) * 3.14159265 / 180.0;
            const double px = 16 + 14 * cos(a), py = 16 + 14 * sin(a);
            if (i == 0)
                p.MoveToPoint(px, py);
            else
                p.AddLineToPoint(px, py);
        }
        p.CloseSubpath();
        gc.DrawPath(p);
        gc.SetPen(wxPen(*wxWHITE, 3));
        gc.StrokeLine(11, 11, 21, 21);
        gc.StrokeLine(21, 11, 11, 21);
        break;
    }
    case ID_SAVE_TO_NSF:
        gc.SetPen(wxPen(wxColour(40, 60, 110), 1));
        gc.SetBrush(wxBrush(wxColour(70, 110, 190)));
        gc.DrawRoundedRectangle(4, 4, 24, 24, 2);
        gc.SetBrush(wxBrush(*wxWHITE));
        gc.DrawRectangle(9, 5, 14, 9);
        gc.SetBrush(wxBrush(wxColour(200, 205, 215)));
        gc.DrawRectangle(9, 19, 14, 8);
        break;
    case ID_HELP_FILE:
    case ID_ABOUT:
    // Help, About and any other id get a blue disc. About shows "i", every other id "?". The mark
    // is centred by moving it back by half its measured extent from (16, 16).
    default: {
        gc.SetPen(wxPen(wxColour(30, 80, 160), 1));
        gc.SetBrush(wxBrush(wxColour(60, 120, 210)));
        gc.DrawEllipse(3, 3, 26, 26);
        gc.SetFont(wxFont(wxFontInfo(15).Bold()), *wxWHITE);
        const wxString mark = commandId == ID_ABOUT ? "i" : "?";
        double tw = 0, th = 0;
        gc.GetTextExtent(mark, &tw, &th);
        gc.DrawText(mark, 16 - tw / 2, 16 - th / 2);
        break;
    }
    }
    return c.Finish();
}

// Only these four commands have a theme name; nullptr makes RibbonImage draw the picture instead.
const char* ThemeName(int commandId) {
    switch (commandId) {
    case ID_OPEN_FILE: return "document-open";
    case ID_SAVE_TO_NSF: return "document-save";
    case ID_HELP_FILE: return "help-browser";
    case ID_ABOUT: return "help-about";
    default: return nullptr;
    }
}

} // namespace

wxBitmap RibbonImage(int commandId) {
    // Export and Log are always drawn here and never asked of the theme.
    if (commandId == ID_EXPORT_HTML)
        return DrawExport();
    if (commandId == ID_SAVE_LOG)
        return DrawLog();
    if (const char* name = ThemeName(commandId)) {
        wxBitmap bmp = wxArtProvider::GetBitmap(name, wxART_TOOLBAR, wxSize(32, 32));
        if (bmp.IsOk()) {
            // The provider may return another size than the one asked for, so the image is
            // rescaled to keep every ribbon image 32 x 32.
            if (bmp.GetWidth() != 32 || bmp.GetHeight() != 32)
                bmp = wxBitmap(bmp.ConvertToImage().Rescale(32, 32, wxIMAGE_QUALITY_HIGH));
            return bmp;
        }
    }
    // Reached for commands without a theme name, and when the theme gives no valid bitmap.
    return DrawFallback(commandId);
}

wxBitmap SplashBitmap() {
    const int w = 520, h = 317;
    // An image without alpha, so the whole splash is opaque; the corners are keyed out by colour
    // below instead.
    wxImage image(w, h);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, 0, h, wxColour(38, 58, 98), wxColour(14, 24, 48)));
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->DrawRectangle(0, 0, w, h);
    // A band of light across the picture.
    gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, w, 0, wxColour(120, 160, 230, 0), wxColour(120, 160, 230, 90)));
    wxGraphicsPath band = gc->CreatePath();
    band.MoveToPoint(0, h * 0.72);
    band.AddCurveToPoint(w * 0.35, h * 0.55, w * 0.65, h * 0.95, w, h * 0.6);
    band.AddLineToPoint(w, h * 0.7);
    band.AddCurveToPoint(w * 0.65, h * 1.05, w * 0.35, h * 0.65, 0, h * 0.82);
    band.CloseSubpath();
    gc->FillPath(band);
    // The product's mark: a folder with a letter.
    Folder(*gc, 40, 70, 96, 78);
    Envelope(*gc, 66, 102, 56, 38);
    gc->SetFont(wxFont(wxFontInfo(24).Bold().FaceName("Sans")), *wxWHITE);
    gc->DrawText(kProductCaption, 160, 84);
    gc->SetFont(wxFont(wxFontInfo(10).FaceName("Sans")), wxColour(200, 214, 240));
    gc->DrawText("Mailbox recovery and conversion to Notes databases", 162, 128);
    gc->SetFont(wxFont(wxFontInfo(9).FaceName("Sans")), wxColour(150, 166, 200));
    gc->DrawText("Loading...", 40, h - 40);
    gc->SetPen(wxPen(wxColour(90, 110, 150), 1));
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    gc->DrawRectangle(0.5, 0.5, w - 1, h - 1);
    // Releasing the context flushes the drawing into the image; pixels set before this point could
    // be drawn over.
    gc.reset();
    // Rounded corners: what lies outside them is the transparent colour,
    // which the splash window leaves out of its shape.
    const int radius = 14;
    for (int y = 0; y < radius; ++y)
        for (int x = 0; x < radius; ++x) {
            const int dx = radius - x, dy = radius - y;
            // A pixel is kept when it lies within the radius of the corner's centre (14, 14). At
            // (0, 0), 196 + 196 > 196, so it is painted; at (4, 4), 200 > 196, so it is painted;
            // at (5, 5), 162 is kept. Each result is mirrored to all four corners.
            if (dx * dx + dy * dy <= radius * radius)
                continue;
            for (const wxPoint& p :
                 {wxPoint(x, y), wxPoint(w - 1 - x, y), wxPoint(x, h - 1 - y), wxPoint(w - 1 - x, h - 1 - y)})
                image.SetRGB(p.x, p.y, 255, 0, 255);
        }
    return wxBitmap(image);
}

wxBitmap MainButtonImage() {
    Canvas c(42, 42);
    wxGraphicsContext& gc = c.gc();
    gc.SetPen(wxPen(wxColour(24, 52, 104), 1));
    // The radial gradient is centred high, at (21, 12), so the top of the disc is lighter than its
    // lower edge.
    gc.SetBrush(gc.CreateRadialGradientBrush(21, 12, 21, 12, 26, wxColour(120, 170, 240), wxColour(28, 70, 150)));
    gc.DrawEllipse(1.5, 1.5, 39, 39);
    // A gloss over the upper half.
    gc.SetPen(*wxTRANSPARENT_PEN);
    // White fading from alpha 130 at the top to 20 lower down gives the gloss.
    gc.SetBrush(gc.CreateLinearGradientBrush(0, 3, 0, 21, wxColour(255, 255, 255, 130), wxColour(255, 255, 255, 20)));
    gc.DrawEllipse(7, 3.5, 28, 17);
    Folder(gc, 9.5, 12.5, 23, 18);
    Envelope(gc, 16.5, 21.5, 14, 10);
    return c.Finish();
}

wxBitmap PanelIcon() {
    Canvas c(16, 16);
    Folder(c.gc(), 1, 2, 14, 12);
    return c.Finish();
}

wxImageList* TreeImages() {
    // Images are added in the order of the indices the tree uses: the folder with an envelope
    // first, then the plain folder.
    auto* list = new wxImageList(16, 16, true, 2);
    {
        Canvas c(16, 16);
        Folder(c.gc(), 0.5, 1.5, 13, 11);
        Envelope(c.gc(), 5.5, 8.5, 10, 7);
        list->Add(c.Finish());
    }
    {
        Canvas c(16, 16);
        Folder(c.gc(), 0.5, 2.5, 15, 12);
        list->Add(c.Finish());
    }
    return list;
}

wxBitmap OutputPaneIcon(int id) {
    Canvas c(16, 16);
    wxGraphicsContext& gc = c.gc();
    // A window with a title bar and lines of a log.
    gc.SetPen(wxPen(wxColour(40, 64, 110)));
    gc.SetBrush(wxBrush(wxColour(250, 252, 255)));
    gc.DrawRectangle(1.5, 2.5, 13, 11);
    gc.SetBrush(gc.CreateLinearGradientBrush(0, 2, 16, 2, wxColour(60, 110, 200), wxColour(140, 180, 240)));
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.DrawRectangle(2, 3, 12, 3);
    gc.SetPen(wxPen(wxColour(90, 100, 120)));
    for (double y : {7.5, 9.5, 11.5})
        gc.StrokeLine(4, y, y == 9.5 ? 10 : 12, y);
    wxBitmap bmp = c.Finish();
    // Only 166 gets the full-colour icon; any other id gets the quantized one.
    if (id == 166)
        return bmp;
    // The sixteen-colour one: every channel at 0, 128 or 255.
    wxImage img = bmp.ConvertToImage();
    unsigned char* px = img.GetData();
    for (int i = 0; i < img.GetWidth() * img.GetHeight() * 3; ++i)
        px[i] = px[i] < 64 ? 0 : px[i] < 192 ? 128 : 255;
    return wxBitmap(img);
}

wxBitmap AppIcon(int size) {
    Canvas c(size, size);
    // The 32-pixel layout is scaled by size / 32; at size 16, s = 0.5 puts the folder at (1, 2),
    // 14 x 11.5.
    const double s = size / 32.0;
    Folder(c.gc(), 2 * s, 4 * s, 28 * s, 23 * s);
    Envelope(c.gc(), 9 * s, 13 * s, 16 * s, 11 * s);
    return c.Finish();
}

} // namespace art
