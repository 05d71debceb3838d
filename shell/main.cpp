// Entry point of the program.
#include <wx/wx.h>

class CPlaceholderApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Orvanteq Ferrowin");
        new wxStaticText(frame, wxID_ANY, "The main window is not built yet.");
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(CPlaceholderApp);
