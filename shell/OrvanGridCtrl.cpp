// Placeholder grid: holds rows without showing them. Replaced by the real grid.
#include "shell/OrvanGridCtrl.h"

#include <wx/sizer.h>

#include <mutex>

struct COrvanGridCtrl::Impl {
    mutable std::mutex lock;
    std::vector<COrvanGridRow> rows;
    IFrameMessageTarget* target = nullptr;
};

COrvanGridCtrl::COrvanGridCtrl(wxWindow* parent, wxWindowID id) : wxGrid(parent, id), m_impl(new Impl) {
    CreateGrid(0, 7);
}
COrvanGridCtrl::~COrvanGridCtrl() = default;
void COrvanGridCtrl::SetMessageTarget(IFrameMessageTarget* target) { m_impl->target = target; }
void COrvanGridCtrl::RemoveAll() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->rows.clear();
}
int COrvanGridCtrl::GetColumnCount() const { return 7; }
std::unique_ptr<COrvanGridRow> COrvanGridCtrl::CreateRow(int cells) const { return std::make_unique<COrvanGridRow>(cells); }
long COrvanGridCtrl::AddRow(std::unique_ptr<COrvanGridRow> row, bool) {
    std::lock_guard<std::mutex> g(m_impl->lock);
    row->m_id = static_cast<long>(m_impl->rows.size());
    m_impl->rows.push_back(*row);
    return row->m_id;
}
long COrvanGridCtrl::GetRowCount() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return static_cast<long>(m_impl->rows.size());
}
bool COrvanGridCtrl::GetRow(long id, COrvanGridRow& row) const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (id < 0 || id >= static_cast<long>(m_impl->rows.size()))
        return false;
    row = m_impl->rows[static_cast<size_t>(id)];
    return true;
}
void COrvanGridCtrl::SelectRow(long, bool) {}
wxString COrvanGridCtrl::ExportToHTML() const { return wxString(); }

COrvanteqTamblinView::COrvanteqTamblinView(wxWindow* parent) : wxPanel(parent) {
    m_grid = new COrvanGridCtrl(this, 1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND);
    SetSizer(sizer);
}
