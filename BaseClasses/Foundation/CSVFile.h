#pragma once
// CSVFile: reads a comma-separated text file field by field, or builds one in
// memory and writes it on Close() (or, failing that, at destruction).
// Written files are standard CSV: quoted fields double their quotation marks
// and every field is separated by a comma, so spreadsheet programs and
// other CSV readers read them as we do.
//
// An object belongs to one thread at a time; it has no lock.
#include "PString.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

class CSVFile
{
public:
    // write false: loads the whole file; the first line becomes the header and
    // reading starts on the second line. write true: starts an empty text
    // that is written to path.
    CSVFile(const char* path, bool write);
    ~CSVFile();
    CSVFile(const CSVFile&) = delete;
    CSVFile& operator=(const CSVFile&) = delete;

    // 0 when the file was read (or the object writes), -1 for an empty file,
    // else the file layer's code. A file that could not be read reads as
    // empty texts and zeros.
    int32_t InitCheck() const { return m_status; }
    const PString& Header() const { return m_header; }

    // The text from the cursor to the first control byte; the cursor then
    // passes the line break (every control byte that follows).
    PString ReadLine();
    // Moves past the rest of the line and its break; whether another line
    // follows.
    bool SkipToNextLine();
    int32_t ReadInt32();
    float ReadFloat();
    // A quoted field is returned as it stands between its quotation marks
    // (doubled quotation marks and backslashes included).
    PString ReadString();

    void WriteLine(const PString& line);
    void AddNewline();
    void AddInt32(int value);
    void AddFloat(float value);
    void AddString(const char* text);
    // The text built so far.
    const std::string& Text() const { return m_text; }

    // Writes the built text through a temporary file renamed over the old
    // one: 0, or a negative code with the old file intact. Afterwards the
    // destructor writes nothing. 0 for an object that reads.
    int32_t Close();

private:
    // Where the current field ends: the next comma, CR, LF or the end.
    size_t FieldEnd() const;
    void SkipBlanks();
    void StartField();

    struct FreeBlock
    {
        void operator()(char* block) const { std::free(block); }
    };

    int32_t m_writeMode = 0;
    // The whole file when reading, as the file layer loaded it.
    std::unique_ptr<char, FreeBlock> m_loaded;
    std::string_view m_read;
    // The text built so far when writing; a std::string so that appending
    // field by field stays linear.
    std::string m_text;
    PString m_header;
    size_t m_cursor = 0;
    PString m_path;
    int32_t m_status = 0;
    // A quoted field ends without a comma; the next field on its line
    // supplies the separator.
    bool m_afterString = false;
};
