#pragma once
// GenericPresetDB: named presets of one kind, each an opaque block of bytes
// stored as one file in a folder (or in one sub-folder per category). The
// owner produces and interprets the bytes; the store only keeps and files
// them. Used on the editor window's thread; it has no lock.
#include "PBuffer.h"
#include "PString.h"
#include "TList.h"

#include <functional>

class UIElement;

// One preset. Created by the store, which keeps it for the store's life.
// data holds exactly the file's bytes (Capacity()), cursor at 0, ready to
// be read.
struct GenericPreset
{
    PString category;
    PString name;
    PBuffer data;
    // The file the preset was read from or last saved to; saving writes it
    // again. Names read back from file names lose nothing, but more than one
    // file name reads as the same name ("A:B" and its look-alike), so the
    // file is not made again from the name. Empty while only in memory.
    PString file;
};

class GenericPresetDB
{
public:
    // Reads every preset at construction: from one sub-folder per category
    // when categoriesFromSubfolders is set (a folder whose name is no safe
    // category, such as a\b, is left out), else from the base folder
    // itself with the category "".
    GenericPresetDB(const PString& folder, const PString& fileType, bool categoriesFromSubfolders);
    ~GenericPresetDB();
    GenericPresetDB(const GenericPresetDB&) = delete;
    GenericPresetDB& operator=(const GenericPresetDB&) = delete;

    void ReadAllPresetsFromSubDirs(const PString& baseFolder, const PString& fileType);
    void ReadAllPresetsFromDir(const PString& baseFolder, const PString& fileType);

    // Replaces the bytes of the preset with this category and name by data's
    // written bytes (those before its cursor), or appends a new preset.
    // Nothing is written to disk.
    void AddLoadedPreset(const PString& category, const PString& name, PBuffer* data);
    // As AddLoadedPreset, then writes the preset's file (the one it was read
    // from, else the file its name gives). 0, or -1 when the
    // file could not be written or the category would leave the base
    // folder; the preset stays in the list either way. A name that could
    // never be read back (empty, or beginning with '.') is refused with -1
    // before anything changes.
    int AddPreset(const PString& category, const PString& name, PBuffer* data);
    // Removes every preset with this category and name and deletes every
    // file of its folder that reads as that name, also when only a file
    // exists.
    void DeletePreset(const PString& category, const PString& name);

    GenericPreset* GetPreset(const PString& category, const PString& name) const;
    int CountPresets(const PString& category) const;
    // The presets of exactly this category, in list order.
    TList<GenericPreset*> GetPresets(const PString& category) const;
    // Replaces out's content by the presets of this category and of "",
    // sorted by name byte by byte (equal names keep list order).
    void GetPresets(const PString& category, TList<GenericPreset*>& out) const;

    using SelectCallback = std::function<bool(const PString& category, const PString& name)>;
    using SaveCallback = std::function<void(const PString& category, PBuffer& data)>;
    // The preset menu panel: the title, a row per preset (remove button and
    // name link), and a name field with a "Save as" button. The panel's
    // elements own the callbacks. Null until the widget library installs
    // its builder.
    UIElement* BuildPresetMenu(const PString& category, const PString& title,
                               SelectCallback onSelect, SaveCallback onSave);
    using PresetMenuBuilder = UIElement* (*)(GenericPresetDB* db, const PString& category,
                                             const PString& title, SelectCallback onSelect,
                                             SaveCallback onSave);
    static void SetPresetMenuBuilder(PresetMenuBuilder builder);
    // Whether a preset name reads back from its file (not empty, no leading
    // dot, which folder reading skips).
    static bool IsStorableName(const PString& name);
    // Preset files larger than this are read as empty.
    static constexpr long long kMaxPresetFileSize = 16LL * 1024 * 1024;

    const PString& BaseFolder() const { return m_baseFolder; }
    const PString& FileType() const { return m_fileType; }

    // The file name of a preset: look-alikes in place of characters that
    // file systems refuse, then "." and the type.
    static PString FileNameForPreset(const PString& name, const PString& fileType);

private:
    // The path of a preset's file; empty when the category is not a safe
    // folder name.
    PString PathForPreset(const PString& category, const PString& name) const;
    void ReadPresetFiles(const PString& folder, const PString& category);
    // The preset files of a folder (hidden ones left out), and the preset
    // name a file reads as.
    TObjectList<PString*> PresetFilesIn(const PString& folder) const;
    PString PresetNameOfFile(const PString& path) const;

    PString m_baseFolder;
    PString m_fileType;
    TList<GenericPreset*> m_presets;
    // Every preset ever created, also those removed from the list, so that
    // pointers handed out stay valid while the store lives.
    TList<GenericPreset*> m_created;
};
