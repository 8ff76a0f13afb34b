; The Windows installer of the KAVUS console. Made by
; scripts/windows-installer.sh, which passes
;   /DVERSION=4.0.0 /DDEPLOY=<the deploy folder> /DFILES=<files.nsh> /DOUTFILE=<setup.exe>
; files.nsh lists what the deploy folder holds, so that the uninstaller
; removes exactly the files it installed and nothing of a folder that a user
; chose and filled himself.
;
; The file is UTF-8 with a byte-order mark, which makensis needs to read
; the Russian texts. 64-bit and Unicode: the programs are 64-bit, and a 32-bit installer cannot
; be run where only 64-bit programs run.
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "KAVUS"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KAVUS"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KAVUS"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written stops the installation instead of being
; skipped: a half-installed program is worse than none.
AllowSkipFiles off

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${PRODUCT}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Запустить ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION RunConsoleAsUser
!insertmacro MUI_PAGE_FINISH
; What stays is said before anything is removed, so that nobody looks for
; his settings or edit history in vain, or wonders why they are still there.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} ${VERSION} будет удалён с компьютера. Ваши настройки (раздел реестра HKCU\Software\KAVUS), история правок и резервные копии протоколов (папка $APPDATA\kavus) останутся; их можно удалить вручную."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Для ${PRODUCT} нужна 64-разрядная Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
FunctionEnd

; The installer runs with an administrator's rights, and a console started
; from it would too: it would then miss the network drives that the logged-on
; user mapped (where the protocols are) and, when another account's password
; was given, keep its settings for that account. Explorer starts it as the
; user who is logged on.
Function RunConsoleAsUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\kavus.exe"'
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; A running console holds its program and its DLLs. Replacing or removing
; files under it would leave the folder half one version and half none: the
; uninstaller once removed itself, the shortcut and the settings of Qt before
; it found the program in use, and then asked to be run again. Nothing is
; touched until the console is closed; a silent run fails at once instead.
!macro ConsoleClosedCheck UN
Function ${UN}WaitUntilConsoleClosed
  ${IfNot} ${FileExists} "$INSTDIR\kavus.exe"
    Return
  ${EndIf}
  retry:
  ClearErrors
  FileOpen $0 "$INSTDIR\kavus.exe" a
  ${IfNot} ${Errors}
    FileClose $0
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} запущен. Закройте его (кнопка закрытия в правом верхнем углу панели) и нажмите «Повтор»." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Abort "${PRODUCT} запущен: ничего не изменено. Закройте его и повторите."
FunctionEnd
!macroend
!insertmacro ConsoleClosedCheck ""
!insertmacro ConsoleClosedCheck "un."

Section "KAVUS"
  Call WaitUntilConsoleClosed
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ClearErrors
  File /r "${DEPLOY}/*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A silent installation answers a failed write itself, with nobody to
  ; ask: the error flag and the files themselves decide.
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\kavus.exe"
  ${OrIfNot} ${FileExists} "$INSTDIR\uninstall.exe"
    SetErrorLevel 2
    Abort "Не удалось записать файлы в $INSTDIR."
  ${EndIf}

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\kavus.exe" "" "$INSTDIR\kavus.exe" 0
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "Не удалось создать ярлык в меню «Пуск»."
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kavus.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "Не удалось зарегистрировать программу в списке установленных программ."
  ${EndIf}
SectionEnd

; The user's settings (HKCU\Software\KAVUS) and edit history with its
; backups (%APPDATA%\kavus) stay: reinstalling or updating must find them as
; they were, and the confirmation page says so.
Section "Uninstall"
  Call un.WaitUntilConsoleClosed
  SetShellVarContext all
  ClearErrors
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  ; A program still running keeps its files: say so instead of reporting
  ; an uninstall that did not happen.
  ${If} ${FileExists} "$INSTDIR\kavus.exe"
    SetErrorLevel 2
    Abort "Не удалось удалить $INSTDIR\kavus.exe: закройте KAVUS и повторите удаление."
  ${EndIf}
  ; The report cache is made again from the protocols whenever it is
  ; missing: it goes with the program. Its own files only (entries, a
  ; writer's leftover temporary files, the mark of its last clean-up), and
  ; no folder below it, whatever else was put there.
  SetShellVarContext current
  Delete "$LOCALAPPDATA\kavus\cache\*.kvc"
  Delete "$LOCALAPPDATA\kavus\cache\*.kvc.*.tmp"
  Delete "$LOCALAPPDATA\kavus\cache\pruned"
  RMDir "$LOCALAPPDATA\kavus\cache"
  RMDir "$LOCALAPPDATA\kavus"
  SetShellVarContext all
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
