/*
 * Maps a KDBX icon number to finished svg markup, handed out either as a string or as a raw node
 * for the page tree. Both forms go through one table of markups, built on first use from the
 * generated glyph bodies and only read after that. An absent or unknown number falls back to icon
 * 0, so callers need no range check of their own.
 */
#include "logic/icons.hpp"

namespace tarnwick::ui {

// A row's position is its icon number, so rows must not be sorted, inserted or removed: TrashBin
// has to stay at 43 and Folder at 48, where recycle_bin_icon and folder_icon point.
const std::array<IconName, icon_count> icon_names = {{
    {"Key", "key"},
    {"World", "globe"},
    {"Warning", "triangle-alert"},
    {"NetworkServer", "server"},
    {"MarkedDirectory", "folder-check"},
    {"UserCommunication", "messages-square"},
    {"Parts", "puzzle"},
    {"Notepad", "notebook-pen"},
    {"WorldSocket", "cable"},
    {"Identity", "id-card"},
    {"PaperReady", "file-check"},
    {"Digicam", "camera"},
    {"IRCommunication", "radio"},
    {"MultiKeys", "key-round"},
    {"Energy", "zap"},
    {"Scanner", "scan-line"},
    {"WorldStar", "earth"},
    {"CDRom", "disc"},
    {"Monitor", "monitor"},
    {"EMail", "mail"},
    {"Configuration", "settings-2"},
    {"ClipboardReady", "clipboard-check"},
    {"PaperNew", "file-plus"},
    {"Screen", "presentation"},
    {"EnergyCareful", "zap-off"},
    {"EMailBox", "inbox"},
    {"Disk", "save"},
    {"Drive", "hard-drive"},
    {"PaperQ", "file-question-mark"},
    {"TerminalEncrypted", "square-terminal"},
    {"Console", "terminal"},
    {"Printer", "printer"},
    {"ProgramIcons", "layout-grid"},
    {"Run", "play"},
    {"Settings", "settings"},
    {"WorldComputer", "monitor-smartphone"},
    {"Archive", "archive"},
    {"Homebanking", "landmark"},
    {"DriveWindows", "hard-drive-download"},
    {"Clock", "clock"},
    {"EMailSearch", "mail-search"},
    {"PaperFlag", "flag"},
    {"Memory", "memory-stick"},
    {"TrashBin", "trash-2"},
    {"Note", "sticky-note"},
    {"Expired", "circle-x"},
    {"Info", "info"},
    {"Package", "package"},
    {"Folder", "folder"},
    {"FolderOpen", "folder-open"},
    {"FolderPackage", "folder-archive"},
    {"LockOpen", "lock-open"},
    {"PaperLocked", "file-lock"},
    {"Checked", "circle-check"},
    {"Pen", "pen"},
    {"Thumbnail", "image"},
    {"Book", "book"},
    {"List", "list"},
    {"UserKey", "user-key"},
    {"Tool", "wrench"},
    {"Home", "house"},
    {"Star", "star"},
    {"Tux", "bird"},
    {"Feather", "feather"},
    {"Apple", "apple"},
    {"Wiki", "book-open"},
    {"Money", "banknote"},
    {"Certificate", "award"},
    {"BlackBerry", "smartphone"},
}};

namespace {

// Each icon's markup is put together once: a list draws one per row.
const std::string& icon_markup(std::optional<std::int64_t> index)
{
    // A static local is filled on the first call and outlives it, which keeps the returned
    // references valid.
    static const std::array<std::string, icon_count> markups = [] {
        std::array<std::string, icon_count> out;
        for (std::size_t i = 0; i < icon_count; ++i) {
            out[i] = "<svg class=\"icon\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
                     "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">";
            out[i] += icon_bodies[i];
            out[i] += "</svg>";
        }
        return out;
    }();
    std::size_t i = 0;
    // The array access below is unchecked, so the index is bounded here: 68 passes, while 69, -1
    // and an absent index leave i at 0. The sign is tested before the cast, which would turn -1
    // into a huge number.
    if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < icon_count)
        i = static_cast<std::size_t>(*index);
    return markups[i];
}

} // namespace

std::string icon(std::optional<std::int64_t> index)
{
    return icon_markup(index);
}

VNode icon_node(std::optional<std::int64_t> index)
{
    VNode n("#raw");
    n.raw = icon_markup(index);
    return n;
}

} // namespace tarnwick::ui
