#include "GenericPresetDB.h"

#include "PFile.h"

#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace
{

bool SameKey(const GenericPreset* preset, const PString& category, const PString& name)
{
    return preset->category == category && preset->name == name;
}

// A category is used as a folder name unchanged, so one that would climb out
// of the base folder ("..", "a/b") is refused rather than rewritten: the
// user's category would otherwise land in a folder of another name. A
// backslash is refused too, as the other entry names of the data folder:
// it separates folders elsewhere.
bool SafeCategory(const PString& category)
{
    return category.Length() == 0 || PFile::IsValidEntryName(category.String());
}

// Installed by the widget library; atomic because windows may be made on
// any thread.
std::atomic<GenericPresetDB::PresetMenuBuilder> g_presetMenuBuilder{nullptr};

// Only regular files of bounded size are loaded: a FIFO would block the
// read forever, a device or a huge file would never end or fill memory.
bool LoadablePresetFile(const char* path)
{
    struct stat info{};
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size <= GenericPresetDB::kMaxPresetFileSize;
}

} // namespace

void GenericPresetDB::SetPresetMenuBuilder(PresetMenuBuilder builder)
{
    g_presetMenuBuilder.store(builder);
}

UIElement* GenericPresetDB::BuildPresetMenu(const PString& category, const PString& title,
                                            SelectCallback onSelect, SaveCallback onSave)
{
    PresetMenuBuilder builder = g_presetMenuBuilder.load();
    return builder != nullptr
               ? builder(this, category, title, std::move(onSelect), std::move(onSave))
               : nullptr;
}

bool GenericPresetDB::IsStorableName(const PString& name)
{
    return name.Length() > 0 && name.String()[0] != '.';
}

GenericPresetDB::GenericPresetDB(const PString& folder, const PString& fileType,
                                 bool categoriesFromSubfolders)
{
    if (categoriesFromSubfolders)
        ReadAllPresetsFromSubDirs(folder, fileType);
    else
        ReadAllPresetsFromDir(folder, fileType);
}

GenericPresetDB::~GenericPresetDB()
{
    for (int i = 0; i < m_created.CountItems(); i++)
        delete m_created.ItemAtFast(i);
}

PString GenericPresetDB::FileNameForPreset(const PString& name, const PString& fileType)
{
    PString fileName = name.ConvertInvalidFileSystemCharactersToUTF8();
    fileName += ".";
    fileName += fileType;
    return fileName;
}

PString GenericPresetDB::PathForPreset(const PString& category, const PString& name) const
{
    if (!SafeCategory(category))
        return PString();
    PString path = m_baseFolder;
    path += "/";
    if (category.Length() > 0)
    {
        path += category;
        path += "/";
    }
    path += FileNameForPreset(name, m_fileType);
    return path;
}

TObjectList<PString*> GenericPresetDB::PresetFilesIn(const PString& folder) const
{
    PFile dir(folder, PFile::kReadOnly);
    if (dir.InitCheck() != 0 || !dir.IsDirectory())
        return TObjectList<PString*>();
    PString pattern("*.");
    pattern += m_fileType;
    return dir.GetFiles(pattern, true);
}

PString GenericPresetDB::PresetNameOfFile(const PString& path) const
{
    const int cut = m_fileType.Length() + 1;
    PString leaf(path.Filename());
    PString name = leaf.ConvertUTF8ToInvalidFileSystemCharacters();
    return name.Length() > cut ? PString(name.String(), name.Length() - cut) : PString();
}

void GenericPresetDB::ReadPresetFiles(const PString& folder, const PString& category)
{
    TObjectList<PString*> files = PresetFilesIn(folder);
    for (int i = 0; i < files.CountItems(); i++)
    {
        const PString* path = files.ItemAt(i);
        PBuffer data;
        if (LoadablePresetFile(path->String()) && data.Load(path->String()) == 0)
            data.SetCursor(data.Capacity());
        else
            data = PBuffer();
        const PString name = PresetNameOfFile(*path);
        AddLoadedPreset(category, name, &data);
        if (GenericPreset* preset = GetPreset(category, name))
            preset->file = *path;
    }
}

void GenericPresetDB::ReadAllPresetsFromSubDirs(const PString& baseFolder, const PString& fileType)
{
    m_baseFolder = baseFolder;
    m_fileType = fileType;
    PFile dir(baseFolder, PFile::kReadOnly);
    if (dir.InitCheck() != 0 || !dir.IsDirectory())
        return;
    TObjectList<PString*> folders = dir.GetFolders(false);
    for (int i = 0; i < folders.CountItems(); i++)
    {
        const PString* category = folders.ItemAt(i);
        // Saving and deleting build no path from a category they refuse, so
        // a folder of such a name is not listed: its presets could be
        // neither saved again nor deleted.
        if (!SafeCategory(*category))
            continue;
        ReadPresetFiles(baseFolder + "/" + *category, *category);
    }
}

void GenericPresetDB::ReadAllPresetsFromDir(const PString& baseFolder, const PString& fileType)
{
    m_baseFolder = baseFolder;
    m_fileType = fileType;
    ReadPresetFiles(baseFolder, PString());
}

void GenericPresetDB::AddLoadedPreset(const PString& category, const PString& name, PBuffer* data)
{
    GenericPreset* preset = GetPreset(category, name);
    if (preset == nullptr)
    {
        preset = new GenericPreset;
        preset->category = category;
        preset->name = name;
        m_created.AddItem(preset);
        m_presets.AddItem(preset);
    }
    // A fresh buffer, since one that is set to fewer bytes keeps its old
    // capacity and the stale tail would count as preset bytes.
    PBuffer bytes;
    if (data != nullptr)
        bytes.SetTo(data->Data(), data->WrittenSize(), 0);
    preset->data = std::move(bytes);
}

int GenericPresetDB::AddPreset(const PString& category, const PString& name, PBuffer* data)
{
    if (!IsStorableName(name))
        return -1;
    AddLoadedPreset(category, name, data);
    GenericPreset* preset = GetPreset(category, name);
    const PString path =
        preset != nullptr && preset->file.Length() > 0 ? preset->file : PathForPreset(category, name);
    if (preset == nullptr || path.Length() == 0)
        return -1;
    const PString folder = category.Length() > 0 ? m_baseFolder + "/" + category : m_baseFolder;
    if (PFile::CreateFullPath(folder.String()) != 0)
        return -1;
    if (PFile::SaveFile(path.String(), preset->data.Data(), preset->data.Capacity()) != 0)
        return -1;
    preset->file = path;
    return 0;
}

void GenericPresetDB::DeletePreset(const PString& category, const PString& name)
{
    for (int i = m_presets.CountItems() - 1; i >= 0; i--)
    {
        if (SameKey(m_presets.ItemAtFast(i), category, name))
            m_presets.RemoveItem(i);
    }
    if (!SafeCategory(category))
        return;
    // Every file that a later reading would turn into this preset.
    const PString folder = category.Length() > 0 ? m_baseFolder + "/" + category : m_baseFolder;
    TObjectList<PString*> files = PresetFilesIn(folder);
    for (int i = 0; i < files.CountItems(); i++)
    {
        const PString* path = files.ItemAt(i);
        if (PresetNameOfFile(*path) != name)
            continue;
        PFile file(*path, PFile::kReadOnly);
        if (file.InitCheck() == 0)
            file.Remove();
    }
}

GenericPreset* GenericPresetDB::GetPreset(const PString& category, const PString& name) const
{
    for (int i = 0; i < m_presets.CountItems(); i++)
    {
        GenericPreset* preset = m_presets.ItemAtFast(i);
        if (SameKey(preset, category, name))
            return preset;
    }
    return nullptr;
}

int GenericPresetDB::CountPresets(const PString& category) const
{
    return m_presets.Count([&](const GenericPreset* p) { return p->category == category; });
}

TList<GenericPreset*> GenericPresetDB::GetPresets(const PString& category) const
{
    TList<GenericPreset*> out;
    for (int i = 0; i < m_presets.CountItems(); i++)
    {
        GenericPreset* preset = m_presets.ItemAtFast(i);
        if (preset->category == category)
            out.AddItem(preset);
    }
    return out;
}

void GenericPresetDB::GetPresets(const PString& category, TList<GenericPreset*>& out) const
{
    out.MakeEmpty();
    for (int i = 0; i < m_presets.CountItems(); i++)
    {
        GenericPreset* preset = m_presets.ItemAtFast(i);
        if (preset->category == category || preset->category.Length() == 0)
            out.AddItem(preset);
    }
    out.Sort([](const GenericPreset* a, const GenericPreset* b)
             { return std::strcmp(a->name.String(), b->name.String()) < 0; });
}
