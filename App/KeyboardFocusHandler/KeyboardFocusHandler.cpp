/*
 * Turns key strokes and MIDI note-ons into calls of one callback by searching a list of registered
 * actions. Registration fills the group and action lists, the current focus selects the group
 * searched first, and the callback's result decides whether the search goes on. Conflict checks,
 * shortcut labels, the shortcut file and the HTML tables read the same action list, so a changed
 * shortcut shows in all of them. Import changes actions already in the list and adds none, so
 * registration has to come before it. Where several actions fit, the one registered first wins.
 */
#include "KeyboardFocusHandler.h"

#include "PFile.h"
#include "PMessage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Shown for an id that no registered group has, which includes 0, the initial focus, unless a
// group is registered under it.
const char* const kGlobalFocusName = "Global";

// Sharps only; octaves start at -1 so that note 60 is C4.
const char* const kPitchNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};

// The remainder by 12 picks the name and the quotient less 1 the octave: 60 gives index 0 and 5 -
// 1, so "C4"; 127 gives index 7 and 10 - 1, so "G9". The longest result, such as "C#-1", fits the
// buffer with its terminator.
PString MIDINoteName(int note)
{
    // Keeps the value in 0..127, so the index into the names cannot be negative. It also drops
    // higher bits that a caller leaves above the note.
    note &= 127;
    char text[8];
    std::snprintf(text, sizeof(text), "%s%d", kPitchNames[note % 12], note / 12 - 1);
    return PString(text);
}

// Reads a whole file of at most maxSize bytes. Empty, missing, unreadable and
// oversized files give false.
bool ReadCappedFile(const char* path, long long maxSize, std::vector<unsigned char>& out)
{
    if (path == nullptr)
        return false;
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != 0 || !file.IsFile())
        return false;
    const long long size = file.Size();
    // Checked before the buffer is sized, so an oversized file costs no memory. The cap also keeps
    // the count passed to ReadAt within an int; a caller with a larger maxSize must keep to that.
    if (size <= 0 || size > maxSize)
        return false;
    out.resize(static_cast<size_t>(size));
    long long done = 0;
    // A read may deliver fewer bytes than asked, so the loop continues from where the last one
    // ended. A count of 0 or less means failure; without that test a file that became shorter
    // meanwhile would keep the loop running.
    while (done < size)
    {
        const int got = file.ReadAt(done, out.data() + done, static_cast<int>(size - done));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

int32_t SaveText(const char* path, const std::string& text)
{
    if (path == nullptr || *path == 0)
        return -1;
    return PFile::SaveFile(path, text.data(), static_cast<long long>(text.size())) == 0 ? 0 : -1;
}

// The table style shared by both HTML layouts.
const char* const kHTMLStyle =
    "<style type=\"text/css\">\n"
    ".tg  {border-collapse:collapse;border-spacing:0;border-color:#ccc;}\n"
    ".tg td{font-family:Arial, sans-serif;font-size:14px;padding:10px 5px;border-style:solid;"
    "border-width:0px;overflow:hidden;word-break:normal;border-top-width:1px;"
    "border-bottom-width:1px;border-color:#ccc;color:#333;background-color:#fff;}\n"
    ".tg th{font-family:Arial, sans-serif;font-size:14px;font-weight:normal;padding:10px 5px;"
    "border-style:solid;border-width:0px;overflow:hidden;word-break:normal;border-top-width:1px;"
    "border-bottom-width:1px;border-color:#ccc;color:#333;background-color:#f0f0f0;}\n"
    ".tg .tg-e3zv{font-weight:bold}\n"
    ".tg .tg-9hbo{font-weight:bold;vertical-align:top}\n"
    ".tg .tg-b7b8{background-color:#f9f9f9;vertical-align:top}\n"
    ".tg .tg-yw4l{vertical-align:top}\n"
    "</style>\n"
    "<table class=\"tg\">\n";

// Stripes the table: even rows keep the white cell background of the shared style, odd ones get
// its light grey. Counting starts at 0.
const char* RowClass(int row)
{
    return (row & 1) == 0 ? "tg-yw4l" : "tg-b7b8";
}

// The content goes in as it stands, because the group row passes its own bold tags. Text taken
// from names or shortcuts must therefore go through ConvertStringToHTML before it gets here.
void AppendCell(std::string& html, const char* cellClass, const PString& content, bool lineBreak)
{
    html += "    <td class=\"";
    html += cellClass;
    html += "\">";
    html += content.String();
    if (lineBreak)
        html += "<br>";
    html += "</td>\n";
}

void AppendEmptyCells(std::string& html, const char* cellClass, int count)
{
    for (int i = 0; i < count; i++)
        AppendCell(html, cellClass, PString(), false);
}

// cells is the full column count of the table. The name takes the first cell and the rest are
// filled empty, so 5 gives one named cell and four blank ones.
void AppendGroupRow(std::string& html, const PString& groupName, int cells)
{
    html += "  <tr>\n";
    PString bold("<b>");
    bold += ConvertStringToHTML(groupName.String());
    bold += "</b>";
    AppendCell(html, "tg-b7b8", bold, false);
    AppendEmptyCells(html, "tg-b7b8", cells - 1);
    html += "  </tr>\n";
}

} // namespace

KeyboardFocusHandler::KeyboardFocusHandler(action_callback callback)
    : m_callback(std::move(callback))
{
}

KeyboardFocusHandler::~KeyboardFocusHandler() = default;

// The id is not compared with those already listed. Lookups by id stop at the first match, so a
// second group under the same id would not be found by them.
void KeyboardFocusHandler::RegisterFocus(unsigned id, const char* name, bool allowGlobal)
{
    focus_info* focus = new focus_info;
    focus->id = id;
    focus->allowGlobal = allowGlobal;
    focus->name = name != nullptr ? name : "";
    m_focusList.AddItem(focus);
}

// The order of calls is the order of matching. midi is stored unmasked but compared with status
// and note alone, so it must be given without a velocity byte or the shortcut cannot fire.
void KeyboardFocusHandler::RegisterAction(unsigned focus, unsigned action, bool global,
                                          const char* name, int key, int modifiers, int,
                                          unsigned midi)
{
    action_info* info = new action_info;
    info->focusID = focus;
    info->actionID = action;
    info->global = global ? 1 : 0;
    info->name = name != nullptr ? name : "";
    info->key = key;
    info->modifiers = modifiers;
    info->midi = midi;
    m_actionList.AddItem(info);
}

// Stores the id and also the group's position, which spares the check for global shortcuts a
// search. The position is worked out even when the id stays the same, so a group registered after
// its id was set is picked up by a repeated call.
bool KeyboardFocusHandler::SetCurrentFocus(unsigned id)
{
    const bool changed = id != m_currentFocus;
    m_currentFocus = id;
    m_currentFocusIndex = 0;
    for (int i = 0; i < m_focusList.CountItems(); i++)
    {
        if (m_focusList.ItemAt(i)->id == id)
        {
            m_currentFocusIndex = i;
            break;
        }
    }
    return changed;
}

// Disabling hides the stored id without clearing it, so enabling focus again resumes the same
// group. While it is disabled, the group passes of the key and MIDI searches look for focus id 0.
unsigned KeyboardFocusHandler::CurrentFocus() const
{
    return m_focusEnabled ? m_currentFocus.load() : 0u;
}

bool KeyboardFocusHandler::EnableFocus(bool enabled)
{
    const bool changed = enabled != m_focusEnabled;
    m_focusEnabled = enabled;
    return changed;
}

// Reads the stored id rather than CurrentFocus(), so the name stays that of the selected group
// while focus handling is disabled.
PString KeyboardFocusHandler::CurrentFocusName() const
{
    return FocusNameForID(m_currentFocus);
}

PString KeyboardFocusHandler::FocusNameForID(unsigned id) const
{
    for (const focus_info* focus : m_focusList)
    {
        if (focus->id == id)
            return focus->name;
    }
    return PString(kGlobalFocusName);
}

const focus_info* KeyboardFocusHandler::FocusAt(int index) const
{
    return m_focusList.ItemAt(index);
}

bool KeyboardFocusHandler::AllowGlobalShortcutsForCurrentFocus() const
{
    // Without any group nothing forbids global shortcuts.
    const focus_info* focus = FocusAt(m_currentFocusIndex);
    return focus == nullptr || focus->allowGlobal;
}

action_info* KeyboardFocusHandler::ActionAt(int index) const
{
    return m_actionList.ItemAt(index);
}

// The group is not looked at. If two groups use the same action id, the one registered first is
// returned.
action_info* KeyboardFocusHandler::FindAction(unsigned actionID) const
{
    for (action_info* action : m_actionList)
    {
        if (action->actionID == actionID)
            return action;
    }
    return nullptr;
}

// Backspace and Delete stand in for each other, so a Delete shortcut works
// on keyboards whose only delete key sends Backspace; modifiers must match.
bool KeyboardFocusHandler::ActionMatches(const action_info* action, int key, int modifiers,
                                         bool* substituted) const
{
    *substituted = false;
    // Only the stored side is masked here; the caller must pass modifiers already reduced to
    // kModifierBits, as ProcessKeyStroke does. A stray higher bit in the argument would make every
    // comparison fail.
    if ((action->modifiers & kModifierBits) != modifiers)
        return false;
    if (action->key == key)
        return true;
    if ((key == kKeyBackspace && action->key == kKeyDelete) ||
        (key == kKeyDelete && action->key == kKeyBackspace))
    {
        *substituted = true;
        // For example, key 8 pressed against an action stored with 127 ends here, while 127
        // against 127 has already returned above with substituted still false.
        return true;
    }
    return false;
}

// Without a callback the action counts as not carried out, so the caller goes on as if the
// receiver had declined it.
bool KeyboardFocusHandler::CallAction(const action_info* action, bool global)
{
    return m_callback ? m_callback(action->focusID, action->actionID, global) : false;
}

// Searches in three steps: local actions of the current group, then that group's global ones, then
// global ones of any group. A callback that returns false in the first two steps lets the search
// go on to the next step, so a declined local action can still give way to a global one on the
// same key.
bool KeyboardFocusHandler::ProcessKeyStroke(int key, int modifiers, int)
{
    modifiers &= kModifierBits;
    const unsigned focus = CurrentFocus();
    bool substituted = false;

    // Each pass tries only its first match.
    for (int pass = 0; pass < 2; pass++)
    {
        const bool wantGlobal = pass == 1;
        for (const action_info* action : m_actionList)
        {
            if (action->focusID != focus || (action->global != 0) != wantGlobal ||
                !ActionMatches(action, key, modifiers, &substituted))
                continue;
            if (CallAction(action, wantGlobal))
                return true;
            break;
        }
    }

    // This step ignores the focus id, and its first match is final: whatever comes of it is
    // returned, and later matches are not tried.
    for (const action_info* action : m_actionList)
    {
        if (action->global == 0 || !ActionMatches(action, key, modifiers, &substituted))
            continue;
        if (!substituted && !AllowGlobalShortcutsForCurrentFocus())
            return false;
        return CallAction(action, true);
    }
    return false;
}

bool KeyboardFocusHandler::ProcessMIDIKeyStroke(unsigned message)
{
    // The low four bits of a note-on status are the channel, so this accepts note-ons of all 16
    // channels and rejects other messages.
    if ((message & 0xF0) != 0x90)
        return false;
    // Keeps status and note and drops the velocity, so a shortcut fires however hard the key is
    // struck: 0x643C90 becomes 0x3C90. The channel stays in the compared value, so the same note
    // on another channel is a different shortcut.
    const unsigned noteOn = message & 0xFFFF;
    const unsigned focus = CurrentFocus();

    for (int pass = 0; pass < 2; pass++)
    {
        const bool wantGlobal = pass == 1;
        for (const action_info* action : m_actionList)
        {
            if (action->focusID != focus || (action->global != 0) != wantGlobal ||
                action->midi != noteOn)
                continue;
            if (CallAction(action, wantGlobal))
                return true;
            break;
        }
    }
    for (const action_info* action : m_actionList)
    {
        if (action->global != 0 && action->midi == noteOn)
            return CallAction(action, true);
    }
    return false;
}

// Goes from the nearest conflict to the farthest, so the text names the most specific one. The
// group's own global actions are settled by the second loop, so a hit in the third belongs to
// another group, whose name is worth showing. Local actions of other groups are not reported,
// since they do not compete for the key while this group has the focus.
PString KeyboardFocusHandler::ConflictText(
    unsigned focus, const std::function<bool(const action_info*)>& sameShortcut) const
{
    for (const action_info* action : m_actionList)
    {
        if (action->focusID == focus && action->global == 0 && sameShortcut(action))
            return PString("Shortcut already exists in same focus group!");
    }
    for (const action_info* action : m_actionList)
    {
        if (action->focusID == focus && action->global != 0 && sameShortcut(action))
            return PString("Global shortcut already exists in same focus group!");
    }
    for (const action_info* action : m_actionList)
    {
        if (action->global != 0 && sameShortcut(action))
        {
            PString text("Shortcut already exists globally in '");
            text += FocusNameForID(action->focusID);
            text += "'!";
            return text;
        }
    }
    return PString();
}

PString KeyboardFocusHandler::CheckForDuplicateShortcuts(unsigned focus, int key,
                                                         int modifiers) const
{
    // Both sides are masked because imported modifiers are stored as they were read. Bits that
    // matching ignores must not hide a conflict.
    modifiers &= kModifierBits;
    return ConflictText(
        focus, [&](const action_info* action)
        { return action->key == key && (action->modifiers & kModifierBits) == modifiers; });
}

PString KeyboardFocusHandler::CheckForDuplicateMIDIShortcuts(unsigned focus, unsigned midi) const
{
    midi &= 0xFFFF;
    return ConflictText(focus,
                        [&](const action_info* action) { return (action->midi & 0xFFFF) == midi; });
}

PString KeyboardFocusHandler::Bracketed(const action_info* action, const PString& text,
                                        bool bracketLocal)
{
    // Brackets mark local actions; a global one is returned plain even when brackets are asked
    // for.
    if (!bracketLocal || action->global != 0)
        return text;
    PString bracketed("[ ");
    bracketed += text;
    bracketed += " ]";
    return bracketed;
}

PString KeyboardFocusHandler::GetActionShortcut(const action_info* action, bool showUnassigned,
                                                bool bracketLocal) const
{
    if (action == nullptr)
        return PString();
    // Both parts must be empty to count as unassigned. An action with modifiers but no key goes on
    // to the naming below.
    if (action->key == 0 && (action->modifiers & kModifierBits) == 0)
        return Bracketed(action, PString(showUnassigned ? "<Unassigned>" : "..."), bracketLocal);

    // Each bit by the X11 key that sets it (Command is X Control, Control is
    // Super, Option is Alt); the order of the stored bits stays.
    static const struct
    {
        int bit;
        const char* name;
    } kModifierNames[] = {{8, "Ctrl"}, {2, "Super"}, {4, "Alt"}, {1, "Shift"}};
    PString text;
    // The table fixes the order of the names, whatever the bit values: modifiers 9 give
    // "Ctrl+Shift+" and then the key's name.
    for (const auto& modifier : kModifierNames)
    {
        if ((action->modifiers & modifier.bit) != 0)
        {
            text += modifier.name;
            text += "+";
        }
    }
    char keyName[16];
    p_get_key_name(action->key, keyName);
    text += keyName;
    return Bracketed(action, text, bracketLocal);
}

PString KeyboardFocusHandler::GetActionShortcut(unsigned actionID) const
{
    const action_info* action = FindAction(actionID);
    // With both flags false an action without a shortcut reads "...", while an unknown id gives an
    // empty text, so a caller can tell the two apart.
    return action != nullptr ? GetActionShortcut(action, false, false) : PString();
}

PString KeyboardFocusHandler::GetMIDIShortcut(const action_info* action, bool showUnassigned,
                                              bool bracketLocal) const
{
    if (action == nullptr)
        return PString();
    if (action->midi == 0)
        return Bracketed(action, PString(showUnassigned ? "<['piaw'] Unassigned>" : "..."),
                         bracketLocal);
    // The shift moves the note into the low byte: 0x3C90 becomes 0x3C, which is 60 and reads "C4".
    // A velocity byte above it is masked off by MIDINoteName.
    return Bracketed(action, MIDINoteName(static_cast<int>(action->midi >> 8)), bracketLocal);
}

// All six items are written for each action, zeros included. Reading pairs them by their position
// under each name, so leaving out an item for one action would shift the values of those after it.
void KeyboardFocusHandler::FlattenActions(PMessage* message) const
{
    if (message == nullptr)
        return;
    for (const action_info* action : m_actionList)
    {
        message->AddInt32("focusID", static_cast<int>(action->focusID));
        message->AddInt32("actionID", static_cast<int>(action->actionID));
        message->AddInt32("global", action->global != 0 ? 1 : 0);
        message->AddInt32("key", action->key);
        message->AddInt32("modi", action->modifiers);
        message->AddInt32("midi", static_cast<int>(action->midi));
    }
}

// Record i is the i-th item of each of the six names, counted over items of
// any type so that one damaged item does not shift the records after it. A
// record with an item missing or not an int32 is skipped whole rather than
// given made-up values.
void KeyboardFocusHandler::UnflattenActions(PMessage* message)
{
    if (message == nullptr)
        return;
    // One walk sorts the items by name, so a file of many records costs no
    // more than reading it.
    static const char* const kNames[6] = {"focusID", "actionID", "global", "key", "modi", "midi"};
    // The columns hold pointers to the message's own items, so the message must stay alive and
    // unchanged until the records have been applied.
    std::vector<const data_item*> columns[6];
    for (int position = 0; position < message->CountItems(); position++)
    {
        const data_item* item = message->ItemAt(position);
        for (int n = 0; n < 6; n++)
        {
            if (std::strncmp(item->name, kNames[n], sizeof(item->name)) == 0)
            {
                columns[n].push_back(item);
                break;
            }
        }
    }
    // The focusID column sets the number of records, since a record without one could not be
    // matched to an action. With three focusID items but two key items, records 0 and 1 can be
    // applied and record 2 is skipped.
    for (size_t i = 0; i < columns[0].size(); i++)
    {
        int32_t values[6];
        bool whole = true;
        for (int n = 0; n < 6 && whole; n++)
        {
            const data_item* item = i < columns[n].size() ? columns[n][i] : nullptr;
            // Type and size are checked before the copy, because the data comes from a file and a
            // shorter item would be read past its end.
            whole = item != nullptr && item->type == kTypeInt32 && item->size == sizeof(int32_t);
            if (whole)
                std::memcpy(&values[n], item->Data(), sizeof(int32_t));
        }
        if (!whole)
            continue;
        // Both ids must agree, and the first such action takes the values. A record for an
        // unregistered action changes nothing, and if two records name the same action the later
        // one stays.
        for (action_info* action : m_actionList)
        {
            if (action->focusID != static_cast<uint32_t>(values[0]) ||
                action->actionID != static_cast<uint32_t>(values[1]))
                continue;
            action->global = values[2] != 0 ? 1 : 0;
            action->key = values[3];
            action->modifiers = values[4];
            // Only status and note are ever matched; a velocity byte in a
            // foreign file would make the shortcut impossible to fire.
            action->midi = static_cast<uint32_t>(values[5]) & 0xFFFF;
            break;
        }
    }
}

// Flattens into a buffer of exactly the size the message reports. The file is written only after
// that has succeeded, so a failure up to there leaves an existing file untouched.
int32_t KeyboardFocusHandler::Export(const char* path) const
{
    if (path == nullptr || *path == 0)
        return -1;
    PMessage message(0);
    FlattenActions(&message);
    const unsigned size = message.FlattenedSize();
    if (size == 0)
        return -1;
    std::vector<unsigned char> bytes(size);
    if (message.Flatten(bytes.data(), size) != 0)
        return -1;
    return PFile::SaveFile(path, bytes.data(), size) == 0 ? 0 : -1;
}

// The steps that can fail come before the first change to an action, which keeps the shortcuts
// intact on -1. A result of 0 means that the message could be read, not that a record in it
// matched an action.
int32_t KeyboardFocusHandler::Import(const char* path)
{
    std::vector<unsigned char> bytes;
    if (!ReadCappedFile(path, kMaxShortcutFileSize, bytes))
        return -1;
    PMessage message;
    if (message.Unflatten(bytes.data(), static_cast<unsigned>(bytes.size())) != 0)
        return -1;
    UnflattenActions(&message);
    return 0;
}

// Looks the name up rather than repeating it, so the table follows the registered group; without
// that group its heading reads "Global".
PString KeyboardFocusHandler::HTMLGroupName() const
{
    return FocusNameForID(kMelodyEditorFocus);
}

// The document grows with the names (std::string grows geometrically and has
// no length cap); there is no fixed buffer to overrun.
int32_t KeyboardFocusHandler::ExportHTML(const char* path) const
{
    std::string html(kHTMLStyle);
    html += "  <tr>\n"
            "    <th class=\"tg-e3zv\">Action<br></th>\n"
            "    <th class=\"tg-9hbo\">Shortcut</th>\n"
            "  </tr>\n";
    AppendGroupRow(html, HTMLGroupName(), 2);

    int row = 0;
    for (const action_info* action : m_actionList)
    {
        if (action->focusID != kMelodyEditorFocus)
            continue;
        // row counts rows written, not actions visited, so the stripes keep alternating when
        // actions of other groups are skipped in between.
        const char* cellClass = RowClass(row++);
        html += "  <tr>\n";
        AppendCell(html, cellClass, ConvertStringToHTML(action->name.String()), true);
        // The shortcut text needs the conversion as much as the name does: "<Unassigned>" would
        // otherwise be taken for a tag and not be seen.
        AppendCell(html, cellClass,
                   ConvertStringToHTML(GetActionShortcut(action, true, false).String()), true);
        html += "  </tr>\n";
    }
    html += "  <tr>\n";
    AppendEmptyCells(html, RowClass(row), 2);
    html += "  </tr>\n";
    return SaveText(path, html);
}

int32_t KeyboardFocusHandler::ExportHTML_2Columns(const char* path) const
{
    std::string html(kHTMLStyle);
    html += "  <tr>\n"
            "    <th class=\"tg-e3zv\">Action<br></th>\n"
            "    <th class=\"tg-9hbo\">Shortcut</th>\n"
            "    <th class=\"tg-yw4l\"></th>\n"
            "    <th class=\"tg-9hbo\">Action</th>\n"
            "    <th class=\"tg-9hbo\">Shortcut</th>\n"
            "  </tr>\n";
    // Five cells are two for the left action, one blank as a gap and two for the right action.
    // Each row below has to add up to the same number.
    AppendGroupRow(html, HTMLGroupName(), 5);

    int row = 0;
    const int count = m_actionList.CountItems();
    for (int i = 0; i < count; i++)
    {
        const action_info* left = m_actionList.ItemAt(i);
        if (left->focusID != kMelodyEditorFocus)
            continue;
        // Only the very next action can share the row.
        const action_info* right = m_actionList.ItemAt(i + 1);
        // Advancing i here uses up the neighbour, so it does not start a row of its own. Three
        // group actions in succession give one full row and one half row; an action of another
        // group between two of them puts each on its own row.
        if (right != nullptr && right->focusID == kMelodyEditorFocus)
            i++;
        else
            right = nullptr;

        const char* cellClass = RowClass(row++);
        html += "  <tr>\n";
        AppendCell(html, cellClass, ConvertStringToHTML(left->name.String()), true);
        AppendCell(html, cellClass,
                   ConvertStringToHTML(GetActionShortcut(left, true, false).String()), true);
        AppendCell(html, cellClass, PString(), false);
        if (right != nullptr)
        {
            AppendCell(html, cellClass, ConvertStringToHTML(right->name.String()), true);
            AppendCell(html, cellClass,
                       ConvertStringToHTML(GetActionShortcut(right, true, false).String()), true);
        }
        else
        {
            // Fills the right half of a row without a partner, so that it still has five cells.
            AppendEmptyCells(html, cellClass, 2);
        }
        html += "  </tr>\n";
    }
    html += "  <tr>\n";
    AppendEmptyCells(html, RowClass(row), 5);
    html += "  </tr>\n";
    return SaveText(path, html);
}

// Copies the stretches between brackets whole instead of character by character. For "a<b" it
// appends "a", then "&lt;", then the remaining "b". A null source gives an empty text.
PString ConvertStringToHTML(const char* source)
{
    PString html;
    if (source == nullptr)
        return html;
    const char* run = source;
    for (const char* p = source; *p != 0; p++)
    {
        if (*p != '<' && *p != '>')
            continue;
        html.Append(run, static_cast<int>(p - run));
        html += *p == '<' ? "&lt;" : "&gt;";
        run = p + 1;
    }
    // Adds what follows the last bracket, or the whole text if there was none. After a closing
    // bracket at the very end, run points at the terminator and nothing is added.
    html += run;
    return html;
}

void RegisterMelodyEditorActions(KeyboardFocusHandler* handler)
{
    if (handler == nullptr)
        return;
    // Letters are upper case because that is how the window layer reports their codes. Key 32
    // appears twice and is told apart by its modifiers, 0 and 2, which have to match exactly. The
    // entry with 127 also answers to Backspace through ActionMatches.
    static const struct
    {
        uint32_t action;
        const char* name;
        int key;
        int modifiers;
    } kActions[] = {
        {p_fourcc("ME>>"), "Start/Stop Playback", 32, 0},
        {p_fourcc("ME2>"), "Start/Stop Playback With Composition", 32, 2},
        {p_fourcc("MElo"), "Toggle Loop Playback", 'L', 0},
        {p_fourcc("GEN!"), "Generate Melody", 'G', 0},
        {p_fourcc("MUT!"), "Mutate Melody", 'M', 0},
        {p_fourcc("seal"), "Select All", 'A', 8},
        {p_fourcc("dese"), "Deselect All", 'D', 8},
        {p_fourcc("remo"), "Delete Selection", 127, 0},
        {p_fourcc("mvlt"), "Move Selection Left By 'Snap'", 28, 0},
        {p_fourcc("mvrt"), "Move Selection Right By 'Snap'", 29, 0},
        {p_fourcc("mvup"), "Transpose Selection Up By A Scale Step", 30, 0},
        {p_fourcc("mvdn"), "Transpose Selection Down By A Scale Step", 31, 0},
        {p_fourcc("Add1"), "Add Melody Section (1 Bar)", '+', 0},
        {p_fourcc("Dupl"), "Duplicate Current Melody Section", '*', 0},
        {p_fourcc("DupM"), "Duplicate Whole Melody", 'W', 0},
        {p_fourcc("RemS"), "Remove Current Melody Section", '-', 0},
        {p_fourcc("GenM"), "Generate New Motive For Current Section", 'N', 0},
        {p_fourcc("GenR"), "Generate New Rhythm For Current Section", 'R', 0},
        {p_fourcc("Gene"), "Generate New Motive And Rhythm For Current Section", 'S', 0},
        {p_fourcc("RstV"), "Reset Variations For Current Section", 'V', 0},
        {p_fourcc("Splt"), "Split Section At Playback Position", 'T', 0},
        {p_fourcc("Glue"), "Glue Section With Next", 'U', 0},
    };
    // The group has to be registered before SetCurrentFocus below, which looks up its position in
    // the list. Registration does not check for repeats, so a second call on the same handler
    // would append the group and its actions again.
    handler->RegisterFocus(kMelodyEditorFocus, "Melody Editor", false);
    // The actions are local and start without a MIDI note, so by default they answer to keys while
    // this group has the focus. An imported file can change both settings.
    for (const auto& a : kActions)
        handler->RegisterAction(kMelodyEditorFocus, a.action, false, a.name, a.key, a.modifiers, 0,
                                0);
    handler->SetCurrentFocus(kMelodyEditorFocus);
}
