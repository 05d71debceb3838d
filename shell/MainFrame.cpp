// The main frame's construction and layout.
#include "shell/MainFrame.h"

#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "shell/ArtImages.h"
#include "shell/FileView.h"
#include "shell/FrameIds.h"
#include "shell/GtkNative.h"
#include "shell/OrvanAboutDlg.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/OutputWnd.h"
#include "shell/RibbonMainButton.h"

#include <wx/config.h>
#include <wx/apptrait.h>
#include <wx/dcbuffer.h>
#include <wx/evtloop.h>
#include <wx/app.h>
#include <wx/graphics.h>
#include <wx/log.h>
#include <wx/region.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/utils.h>

const CMainFrame::RibbonButton CMainFrame::kRibbonButtons[7] = {
    {ID_OPEN_FILE, "Open", 0, "Select mbox file to recover."},
    {ID_STOP_PROCESS, "Stop", 1, "Stop the process."},
    {ID_SAVE_TO_NSF, "Save", 2, "Select folders to save data."},
    {ID_EXPORT_HTML, "Export", 4, "Save list data to HTML file.."},
    {ID_SAVE_LOG, "Log", 5, "Save log file for the recovery process."},
    {ID_HELP_FILE, "Help", 8, "Help for Ferrowin."},
    {ID_ABOUT, "About", 9, "About Ferrowin."},
};

// ---- the two bars ----

CRibbonBarCls::CRibbonBarCls(wxWindow* parent)
    : wxRibbonBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                  wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_ALWAYS_SHOW_TABS) {
    SetArtProvider(new CRibbonArt);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
}

wxRect CRibbonBarCls::GetTabRect(size_t page) const {
    return page < m_pages.GetCount() ? m_pages.Item(page).rect : wxRect();
}

CRibbonStatusBarCls::CRibbonStatusBarCls(wxWindow* parent) : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE) {
    m_wndProgress =
        new wxGauge(this, ID_PROGRESS_BAR, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    Bind(wxEVT_SIZE, &CRibbonStatusBarCls::OnSize, this);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
}

wxRect CRibbonStatusBarCls::ProgressRect(int width) {
    // left 250, top 3, right width - 250, bottom 20; no width below 500.
    return wxRect(250, 3, std::max(0, width - 500), 17);
}

void CRibbonStatusBarCls::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (!m_wndProgress)
        return;
    const wxRect r = ProgressRect(GetClientSize().x);
    m_wndProgress->SetSize(r);
    m_wndProgress->Refresh();
}

// ---- the caption bar ----

CCaptionBar::CCaptionBar(wxWindow* parent)
    : wxPanel(parent, ID_SHOW_CAPTION_BAR, wxDefaultPosition, wxSize(-1, 26),
              wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CCaptionBar::OnPaint, this);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
}

void CCaptionBar::SetText(const wxString& text) {
    m_text = text;
    SetToolTip(text);
    Refresh();
}

void CCaptionBar::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(222, 228, 240)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1); // a flat border
    dc.SetFont(GetFont().Bold());
    dc.SetTextForeground(wxColour(30, 40, 70));
    const int th = dc.GetCharHeight();
    wxDCClipper clip(dc, wxRect(0, 0, std::max(0, size.x - 6), size.y));
    dc.DrawText(m_text, 8, (size.y - th) / 2);
}

// ---- the splash ----

const wxColour kSplashTransparentColour(255, 0, 255);

namespace {

// The splash: painted on the screen before its creator goes on, faded in
// over its first steps, kept for its time and faded out, then closed. Its
// time counts from its first paint; the creation that follows may keep the
// event loop busy for longer, and then the fade-out starts with the first
// turn of the loop. Where the desktop cannot make windows transparent it
// shows at once and goes at once.
class CSplashScreen : public wxSplashScreen {
public:
    static constexpr int kStepMs = 25;
    static constexpr int kSteps = 10;
    static constexpr int kFadeMs = kSteps * kStepMs;
    // How long the splash waits at most for the window manager to show it.
    static constexpr int kMapWaitMs = 1000;

    CSplashScreen(const wxBitmap& bitmap, int milliseconds, wxWindow* parent)
        : wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, milliseconds, parent, wxID_ANY,
                         wxDefaultPosition, wxDefaultSize,
                         wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxFRAME_SHAPED) {
        m_timer.Stop(); // its time starts with its first paint
        m_fades = CanSetTransparent();
        if (m_fades)
            SetTransparent(0);
        SetShape(wxRegion(bitmap, kSplashTransparentColour));
        GetSplashWindow()->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(GetSplashWindow());
            dc.DrawBitmap(GetSplashWindow()->GetBitmap(), 0, 0);
            if (!m_painted) {
                m_painted = true;
                m_clock.Start();
            }
            ++m_paints;
        });
        m_steps.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    }

    // Shows the splash with its picture painted and faded in (or for as long
    // as the window manager takes to show it, at most kMapWaitMs), handling
    // only the window events meanwhile, then keeps stepping it on a timer.
    void ShowNow(wxWindow* shadow) {
        m_shadow = shadow;
        if (m_shadow && m_shadow->CanSetTransparent())
            m_shadow->SetTransparent(0);
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        std::unique_ptr<wxEventLoopBase> own;
        std::unique_ptr<wxEventLoopActivator> activate;
        if (!loop) {
            own.reset(wxTheApp->GetTraits()->CreateEventLoop());
            activate = std::make_unique<wxEventLoopActivator>(own.get());
            loop = own.get();
        }
        wxStopWatch waited;
        while (waited.Time() < kMapWaitMs + kFadeMs) {
            loop->YieldFor(wxEVT_CATEGORY_UI);
            if (m_painted && !m_fades)
                break;
            if (m_painted) {
                const long alpha = 255 * m_clock.Time() / kFadeMs;
                SetAlpha(static_cast<int>(std::min(255L, alpha)));
                if (alpha >= 255)
                    break;
            } else if (waited.Time() >= kMapWaitMs) {
                break;
            }
            wxMilliSleep(5);
        }
        if (!m_painted)
            m_clock.Start(); // never shown yet: its time starts now
        // Where the desktop composites, the window may be see-through by its
        // painted pixels: it is opaque once painted at full strength.
        const unsigned paints = m_paints;
        Raise(); // above its shadow, which the window manager may have put on top
        SetAlpha(255);
        waited.Start();
        while (m_fades && m_painted && m_paints == paints && waited.Time() < kFadeMs) {
            loop->YieldFor(wxEVT_CATEGORY_UI);
            wxMilliSleep(2);
        }
        Update(); // the picture reaches the screen before the creator goes on
        m_steps.Start(kStepMs);
    }

private:
    void SetAlpha(int alpha) {
        if (m_fades)
            SetTransparent(static_cast<wxByte>(alpha));
        if (m_shadow && m_shadow->CanSetTransparent())
            m_shadow->SetTransparent(static_cast<wxByte>(alpha));
    }
    void Step() {
        const long elapsed = m_clock.Time();
        if (!m_fades) {
            if (elapsed >= m_milliseconds)
                Finish();
            return;
        }
        if (m_fadeOutAt < 0 && elapsed >= m_milliseconds - kFadeMs)
            m_fadeOutAt = elapsed;
        if (m_fadeOutAt < 0)
            return;
        const long alpha = 255 - 255 * (elapsed - m_fadeOutAt) / kFadeMs;
        if (alpha <= 0)
            Finish();
        else
            SetAlpha(static_cast<int>(alpha));
    }
    // Takes the splash and its shadow off the screen, then closes it.
    void Finish() {
        m_steps.Stop();
        SetAlpha(0);
        if (m_shadow)
            m_shadow->Hide();
        Hide();
        Close(true);
    }

    wxTimer m_steps;
    wxStopWatch m_clock;
    wxWeakRef<wxWindow> m_shadow;
    long m_fadeOutAt = -1;
    unsigned m_paints = 0;
    bool m_fades = false;
    bool m_painted = false;
};

} // namespace

namespace {

// The shadow: a see-through window a little larger than the splash, lower
// and further right, darkest under the splash and fading out towards its
// edges. The splash covers all but the rim.
class CSplashShadow : public wxFrame {
public:
    static constexpr int kBlur = 14;      // pixels over which the shadow fades out
    static constexpr int kOffsetX = 6;    // how far right of the splash it falls
    static constexpr int kOffsetY = 8;    // and how far below
    static constexpr int kLayerAlpha = 9; // the darkness each layer adds

    explicit CSplashShadow(wxSplashScreen* splash) {
        // See-through windows need their background style before creation.
        SetBackgroundStyle(wxBG_STYLE_TRANSPARENT);
        const wxRect under = splash->GetScreenRect();
        wxRect rect = under;
        rect.Offset(kOffsetX, kOffsetY);
        rect.Inflate(kBlur);
        Create(nullptr, wxID_ANY, wxString(), rect.GetPosition(), rect.GetSize(),
               wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
            if (!gc)
                return;
            const wxSize size = GetClientSize();
            gc->SetPen(*wxTRANSPARENT_PEN);
            gc->SetBrush(wxBrush(wxColour(0, 0, 0, kLayerAlpha)));
            for (int i = 0; i < kBlur; ++i)
                gc->DrawRoundedRectangle(i, i, size.x - 2 * i, size.y - 2 * i, kBlur + 14 - i);
        });
        // It goes with the splash.
        splash->Bind(wxEVT_DESTROY, [this, splash](wxWindowDestroyEvent& e) {
            e.Skip();
            if (e.GetEventObject() == splash)
                Destroy();
        });
    }
};

} // namespace

bool CompositorKeepsGoneWindows() {
    // xcompmgr goes on showing a see-through window that has gone, as a
    // white box, until it is restarted.
    const wxDisplayInfo display = wxGetDisplayInfo();
    if (display.type != wxDisplayX11)
        return false;
    return gtknative::CompositingManagerName(display.dpy) == "xcompmgr";
}

wxWindow* AddSplashShadow(wxSplashScreen* splash) {
    wxString why;
    if (!splash || !splash->IsTransparentBackgroundSupported(&why) || CompositorKeepsGoneWindows())
        return nullptr;
    auto* shadow = new CSplashShadow(splash);
    shadow->Show();
    splash->Raise(); // the splash above its shadow
    return shadow;
}

// ---- the frame ----

CMainFrame::CMainFrame() {
    COrvanteqTamblinAppBase& app = TheApp();
    long look = kDefaultApplicationLook;
    if (wxConfigBase* config = wxConfigBase::Get(false))
        look = config->ReadLong("ApplicationLook", kDefaultApplicationLook);
    app.m_nApplicationLook = static_cast<uint32_t>(look);
    app.SetProcessRunning(0);
}

CMainFrame::~CMainFrame() {
    // Torn-out tabs come home first: the log and the preview are the
    // frame's for as long as it lives.
    if (m_pOutputWnd)
        m_pOutputWnd->PutAllBack();
    // A worker still running would reach a frame that is gone: tell it to
    // stop and let it finish (its hand-overs need the queue to move).
    TheApp().SetProcessRunning(0);
    while (m_liveWorkers.load() > 0) {
        PumpMessages();
        wxMilliSleep(2);
    }
    // The program's close keeps the window (and so never comes here); a
    // window destroyed otherwise leaves no open mailbox behind.
    m_model.CloseMailboxes();
    COrvanteqTamblinAppBase::CleanFolderIfExists(m_model.TempFolder());
    m_mgr.UnInit();
}

bool CMainFrame::Create() {
    // Made at the size of the screen, which it will fill, so the panes get
    // their sizes for it.
    if (!wxFrame::Create(nullptr, wxID_ANY, kProductCaption, wxDefaultPosition, wxGetClientDisplayRect().GetSize(),
                         wxDEFAULT_FRAME_STYLE))
        return false;
    wxIconBundle icons;
    for (int size : {16, 32, 48}) {
        wxIcon icon;
        icon.CopyFromBitmap(art::AppIcon(size));
        icons.AddIcon(icon);
    }
    SetIcons(icons);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(IsStopEnabled()); }, ID_STOP_PROCESS);

    // The splash: 2000 ms from its first paint, centred on the screen; it
    // fades in, fades out and closes itself. Its RGB(255, 0, 255) pixels are
    // left out of its shape; where the desktop composites windows, it casts a
    // shadow. It is on the screen before the rest of the window is built.
    auto* splash = new CSplashScreen(art::SplashBitmap(), 2000, this);
    m_pSplash = splash;
    m_pSplashShadow = AddSplashShadow(splash);
    splash->ShowNow(m_pSplashShadow);

    OnApplicationLook(TheApp().m_nApplicationLook);

    m_wndRibbonBar = new CRibbonBarCls(this);
    BuildRibbon();

    m_wndStatusBar = new CRibbonStatusBarCls(this);
    SetStatusBar(m_wndStatusBar);
    m_wndStatusBar->SetFieldsCount(1);
    m_wndStatusBar->SetStatusText(kProductCaption, 0);

    m_dockHost = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_wndRibbonBar, 0, wxEXPAND);
    sizer->Add(m_dockHost, 1, wxEXPAND);
    SetSizer(sizer);
    Layout(); // the docking area has its size before the panes are placed in it
    m_mgr.SetManagedWindow(m_dockHost);

    if (!CreatePanes() || !CreateCaptionBar())
        return false;

    m_pTree = GetTreeCtrl();
    m_pViewer = GetPreviewViewer();
    m_pLogList = GetLogList();
    m_pTabWnd = GetOutputTabWnd();
    m_pGrid = m_pView ? m_pView->GetGridCtrl() : nullptr;
    if (!m_pTree || !m_pViewer || !m_pLogList || !m_pTabWnd || !m_pGrid)
        return false;
    m_pGrid->SetMessageTarget(this);
    m_dlgAbout = new COrvanAboutDlg(this);

    m_wndStatusBar->m_wndProgress->Hide();
    m_model.SetTempFolder(TheApp().GetTempFolder());
    Layout();
    return true;
}

void CMainFrame::BuildRibbon() {
    // The main button: no label, key tip "f", the product's name as its tip.
    m_mainButton = new CRibbonMainButton(m_wndRibbonBar, wxID_ANY, art::MainButtonImage(), "f", kProductCaption);
    auto* page = new wxRibbonPage(m_wndRibbonBar, wxID_ANY, kProductCaption);
    auto* panel = new wxRibbonPanel(page, wxID_ANY, kProductCaption, art::PanelIcon(), wxDefaultPosition, wxDefaultSize,
                                    wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    m_wndButtonBar = new wxRibbonButtonBar(panel);
    for (const RibbonButton& b : kRibbonButtons)
        m_wndButtonBar->AddButton(b.id, b.text, art::RibbonImage(b.id), b.tooltip);
    m_wndButtonBar->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CMainFrame::OnRibbonButton, this);
    m_wndRibbonBar->Realize();
}

bool CMainFrame::CreatePanes() {
    auto* view = new COrvanteqTamblinView(m_dockHost);
    SetView(view);
    m_mgr.AddPane(view, wxAuiPaneInfo().Name("view").CenterPane().PaneBorder(false));

    auto* fileView = new CFileView(this, m_dockHost); // registers itself as m_pFileView
    m_mgr.AddPane(fileView, wxAuiPaneInfo()
                                .Name("folders")
                                .Caption("Folder List")
                                .Left()
                                .Layer(1)
                                .BestSize(wxSize(260, 400))
                                .MinSize(wxSize(120, 100))
                                .CloseButton(false)
                                .MaximizeButton(false)
                                .MinimizeButton(false)
                                .PinButton(false)
                                .Gripper(true)
                                .Floatable(true)
                                .FloatingSize(wxSize(280, 420))
                                .TopDockable(false)
                                .BottomDockable(false)
                                .RightDockable(false)
                                .LeftDockable(true));

    auto* output = new COutputWnd(this, m_dockHost); // registers itself as m_pOutputWnd
    m_mgr.AddPane(output, wxAuiPaneInfo()
                              .Name("output")
                              .Caption(" ")
                              .Bottom()
                              .Layer(0)
                              .BestSize(wxSize(600, 340))
                              .MinSize(wxSize(200, 150))
                              .CaptionVisible(false)
                              .CloseButton(false)
                              .MaximizeButton(false)
                              .PinButton(false)
                              .Gripper(false)
                              .Floatable(true)
                              .FloatingSize(wxSize(700, 360))
                              .Dockable(true));
    SetOutputPaneIcon(TheApp().m_bHighColorIcons);
    return m_pFileView && m_pOutputWnd;
}

void CMainFrame::SetOutputPaneIcon(bool highColour) {
    m_mgr.GetPane("output").Icon(art::OutputPaneIcon(highColour ? 166 : 165));
}

bool CMainFrame::CreateCaptionBar() {
    m_wndCaptionBar = new CCaptionBar(m_dockHost);
    m_mgr.AddPane(m_wndCaptionBar, wxAuiPaneInfo()
                                       .Name("caption")
                                       .Top()
                                       .Layer(0)
                                       .CaptionVisible(false)
                                       .PaneBorder(false)
                                       .Resizable(false)
                                       .DockFixed(true)
                                       .Floatable(false)
                                       .Movable(false)
                                       .CloseButton(false)
                                       .MinSize(wxSize(100, 26))
                                       .BestSize(wxSize(600, 26)));
    m_strCaption = kProductCaption;
    SendFrameMessage(UM_SET_CAPTION, 0, 0);
    OnShowCaptionBar();
    return true;
}

void CMainFrame::OnShowCaptionBar() {
    m_mgr.GetPane("caption").Show();
    m_mgr.Update();
}

void CMainFrame::OnApplicationLook(unsigned id) {
    wxBusyCursor wait;
    TheApp().m_nApplicationLook = id;
    // One look for every id: the desktop's own theme.
    Refresh();
    if (wxConfigBase* config = wxConfigBase::Get(false)) {
        wxLogNull quiet; // a settings file that cannot be written costs only the setting
        config->Write("ApplicationLook", static_cast<long>(id));
        config->Flush();
    }
}

CXHtmlTree* CMainFrame::GetTreeCtrl() const { return m_pFileView ? m_pFileView->GetTreeCtrl() : nullptr; }
COrvanStaticViewer* CMainFrame::GetPreviewViewer() const { return m_pOutputWnd ? m_pOutputWnd->GetViewer() : nullptr; }
CTabWnd* CMainFrame::GetOutputTabWnd() const { return m_pOutputWnd ? m_pOutputWnd->GetTabWnd() : nullptr; }
COrvanListCtrl* CMainFrame::GetLogList() const { return m_pOutputWnd ? m_pOutputWnd->GetLogList() : nullptr; }
