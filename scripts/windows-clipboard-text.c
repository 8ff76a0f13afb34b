/* Prints the text on the Windows clipboard in UTF-8 and empties the
 * clipboard, for scripts/windows-console-check.sh: a field's selection copied
 * with Ctrl+C says what the field shows selected, whatever colours a theme
 * draws the selection in; emptied, so that a copy that copied nothing is not
 * answered by an older text. Exit status 1 when the clipboard held no text. */
#include <windows.h>

int wmain(void) {
    if (!OpenClipboard(NULL)) return 1;
    int status = 1;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const wchar_t* text = data != NULL ? (const wchar_t*)GlobalLock(data) : NULL;
    if (text != NULL) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
        char* utf8 = bytes > 0 ? (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bytes) : NULL;
        if (utf8 != NULL && WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, bytes, NULL, NULL) == bytes) {
            DWORD written = 0;
            /* Without the closing zero. */
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)(bytes - 1), &written, NULL);
            status = 0;
        }
        if (utf8 != NULL) HeapFree(GetProcessHeap(), 0, utf8);
        GlobalUnlock(data);
    }
    EmptyClipboard();
    CloseClipboard();
    return status;
}
