; The Windows installer, in the installer tool's standard multi-user forms:
; for all users (Program Files, HKLM; administrators) or for the current user
; only (%LOCALAPPDATA%\Programs\Verdane, HKCU; no administrator rights). The
; programs and the applets, the Start-menu entry, App Paths for the dialog,
; an optional PATH entry for the command line, and an uninstaller that removes
; every file it put there. Built by packaging/windows/InstallerFiles.cmake with
;   makensis -INPUTCHARSET UTF8 -DVERSION=x.y.z -DFILES=files.nsh -DOUTFILE=setup.exe verdane.nsi
; (files.nsh also gives the product's name, publisher, icon and PATH helper).
;
; Command line (besides /S and /D=folder, which a fresh install honours):
;   /AllUsers /CurrentUser  which kind of install (the default: the kind
;                           already installed, else all users for an
;                           administrator, the current user for anyone else)
;   /AddToPath              put verdane-cli.exe's folder on PATH
;   uninstall.exe /RemoveSettings   also remove the user's settings
; Exit codes: 0 done, 1 cancelled by the user, 2 refused (a program of the
; install runs, a newer version is installed, Windows before 10) or failed.
Unicode true
Target amd64-unicode
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Verdane"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\${START_MENU_PROGRAM}"
!define SHORTCUT "${PRODUCT}.lnk"
; The dialog's single-instance guard (a named mutex of the user's session).
!define DIALOG_MUTEX "${PRODUCT}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "Verdane"
; The folder of an earlier install of the same kind is used again, and an
; administrator's default follows the kind already installed.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_FUNCTION InstallModeChosen
!define MULTIUSER_INSTALLMODE_UNFUNCTION un.InstallModeChosen
!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "WinVer.nsh"
!include "Sections.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
BrandingText "${PRODUCT} ${VERSION}"
; A file that cannot be replaced fails the install (Retry or Cancel), never
; leaves an old program beside new ones.
AllowSkipFiles off
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC

Var CommandLineDir  ; /D=, for a fresh install
Var InstalledDir    ; the folder of an install of the chosen kind, if any
Var InstalledVersion

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOverAnInstall
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "立即启动 ${PRODUCT}(&R)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartDialog
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; --- Shared by installer and uninstaller -------------------------------------

; $R0: the name of a program of this install that runs, empty when none does.
; The dialog says so by its named mutex (a mutex of another user's or an
; elevated copy cannot be opened, but exists); verdane-cli.exe, and a dialog
; of another session, by their files being in use.
!macro ProgramInUse file
  ${If} ${FileExists} "$INSTDIR\${file}"
    ClearErrors
    FileOpen $R1 "$INSTDIR\${file}" a
    ${If} ${Errors}
      StrCpy $R0 "${file}"
    ${Else}
      FileClose $R1
    ${EndIf}
  ${EndIf}
!macroend

!macro RunningProgramFunction prefix
Function ${prefix}RunningProgram
  Push $R1
  Push $R2
  StrCpy $R0 ""
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${DIALOG_MUTEX}") p.R1 ?e'
  Pop $R2
  ${If} $R1 P<> 0
    System::Call 'kernel32::CloseHandle(p R1)'
    StrCpy $R0 "${START_MENU_PROGRAM}"
  ${ElseIf} $R2 = 5  ; ERROR_ACCESS_DENIED
    StrCpy $R0 "${START_MENU_PROGRAM}"
  ${Else}
    !insertmacro VerdaneForEachProgram ProgramInUse
  ${EndIf}
  Pop $R2
  Pop $R1
FunctionEnd

; Nothing is touched while a program of the install runs: the dialog may be
; writing a printer's firmware, and it is never closed from here. The user
; closes it and retries, or cancels; a silent run is refused.
Function ${prefix}RefuseWhileRunning
  Push $R0
  check:
  Call ${prefix}RunningProgram
  StrCmp $R0 "" free
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "${PRODUCT}（$R0）正在运行，可能正在升级打印机固件。$\r$\n$\r$\n请等升级结束后退出它，再点“重试”；点“取消”则什么也不改。" \
    /SD IDCANCEL IDRETRY check
  Abort "$R0 正在运行：什么也没有改。"
  free:
  Pop $R0
FunctionEnd
!macroend
!insertmacro RunningProgramFunction ""
!insertmacro RunningProgramFunction "un."

; The folder on PATH: added, or removed (the helper leaves every other entry
; as it was). $0: "add" or "remove".
!macro PathEntryFunction prefix
Function ${prefix}PathEntry
  InitPluginsDir
  File "/oname=$PLUGINSDIR\path-entry.exe" "${PATH_ENTRY}"
  ${If} $MultiUser.InstallMode == "AllUsers"
    nsExec::Exec '"$PLUGINSDIR\path-entry.exe" $0 machine "$INSTDIR"'
  ${Else}
    nsExec::Exec '"$PLUGINSDIR\path-entry.exe" $0 user "$INSTDIR"'
  ${EndIf}
  Pop $1
  ${If} $1 != 0
    DetailPrint "PATH 未能更改（$1）"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PathEntryFunction ""
!insertmacro PathEntryFunction "un."

; --- Installer ---------------------------------------------------------------

Section "!${PRODUCT}" SecProgram
  SectionIn RO
  Call RefuseDowngrade
  Call RefuseWhileRunning

  !insertmacro VerdaneInstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Started in the user's Documents: each user's own for an entry of all
  ; users, which the shell expands when it starts the program.
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $OUTDIR "%USERPROFILE%\Documents"
  ${Else}
    StrCpy $OUTDIR "$DOCUMENTS"
  ${EndIf}
  CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${START_MENU_PROGRAM}"
  SetOutPath "$INSTDIR"

  WriteRegStr SHCTX "${APP_PATHS_KEY}" "" "$INSTDIR\${START_MENU_PROGRAM}"
  WriteRegStr SHCTX "${APP_PATHS_KEY}" "Path" "$INSTDIR"

  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${START_MENU_PROGRAM},0"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "把命令行程序 verdane-cli.exe 加入 PATH" SecPath
SectionEnd

; Last, once the program's files are in place: the PATH entry as chosen.
Section "-PathEntry"
  ${If} ${SectionIsSelected} ${SecPath}
    StrCpy $0 "add"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "PathEntry" 1
  ${Else}
    StrCpy $0 "remove"
    DeleteRegValue SHCTX "${UNINSTALL_KEY}" "PathEntry"
  ${EndIf}
  Call PathEntry
SectionEnd

Function .onInit
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} 需要 Windows 10 或更新的版本。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
  StrCpy $CommandLineDir $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AddToPath" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

; Each time the kind of install is set (at the start, on the command line,
; on its page): the install of that kind, if there is one, and its folder.
Function InstallModeChosen
  ReadRegStr $InstalledDir SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $InstalledVersion SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  ; The installer tool has set the folder of that install, or the default
  ; one; /D= counts only where nothing is installed yet.
  ${If} $InstalledDir == ""
  ${AndIf} $CommandLineDir != ""
    StrCpy $INSTDIR $CommandLineDir
  ${EndIf}
  ; The PATH entry stays as it was chosen last time.
  ReadRegDWORD $R1 SHCTX "${UNINSTALL_KEY}" "PathEntry"
  ${If} $R1 = 1
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

; An install over an existing one replaces it where it is.
Function SkipFolderOverAnInstall
  ${If} $InstalledDir != ""
    Abort
  ${EndIf}
FunctionEnd

; A lower version over a higher one only when the user says so.
Function RefuseDowngrade
  ${If} $InstalledVersion != ""
    ${VersionCompare} "$InstalledVersion" "${VERSION}" $R0
    ${If} $R0 = 1
      MessageBox MB_YESNO|MB_ICONQUESTION \
        "已安装的 ${PRODUCT} 是较新的版本 $InstalledVersion。$\r$\n$\r$\n要换成较旧的版本 ${VERSION} 吗？" \
        /SD IDNO IDYES replace
      Abort "已安装较新的版本 $InstalledVersion：什么也没有改。"
    ${EndIf}
  ${EndIf}
  replace:
FunctionEnd

; In the user's Documents, as the Start-menu entry starts it: the file
; dialog opens there first.
Function StartDialog
  SetShellVarContext current
  SetOutPath "$DOCUMENTS"
  Exec '"$INSTDIR\${START_MENU_PROGRAM}"'
FunctionEnd

; --- Uninstaller -------------------------------------------------------------

Function un.onInit
  SetRegView 64
  ; The uninstaller belongs to the install in its own folder.
  StrCpy $CommandLineDir $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/AllUsers" $R1
  ${If} ${Errors}
    ClearErrors
    ${un.GetOptions} $R0 "/CurrentUser" $R1
    ${If} ${Errors}
      ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $R1 == $CommandLineDir
        Call un.MultiUser.InstallMode.CurrentUser
      ${EndIf}
    ${EndIf}
  ${EndIf}
  StrCpy $INSTDIR $CommandLineDir
FunctionEnd

Function un.InstallModeChosen
FunctionEnd

; The user's own settings (the remembered firmware folder) go only when asked.
Function un.RemoveSettings
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/RemoveSettings" $R1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION "同时删除您的设置（记住的固件文件夹）吗？" /SD IDNO IDYES remove
    Return
  ${EndIf}
  remove:
  SetShellVarContext current
  Delete "$APPDATA\verdane\verdane.ini"
  Delete "$APPDATA\verdane\verdane.ini.tmp*"
  RMDir "$APPDATA\verdane"
  ${If} $MultiUser.InstallMode == "AllUsers"
    SetShellVarContext all
  ${EndIf}
FunctionEnd

; Only what the installer put there: a file the user left in the folder
; keeps the folder.
Section "Uninstall"
  Call un.RefuseWhileRunning
  Call un.RemoveSettings

  Delete "$SMPROGRAMS\${SHORTCUT}"
  !insertmacro VerdaneRemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  ReadRegDWORD $R1 SHCTX "${UNINSTALL_KEY}" "PathEntry"
  ${If} $R1 = 1
    StrCpy $0 "remove"
    Call un.PathEntry
  ${EndIf}
  ; App Paths only while it names this install's program.
  ReadRegStr $R1 SHCTX "${APP_PATHS_KEY}" ""
  ${If} $R1 == "$INSTDIR\${START_MENU_PROGRAM}"
    DeleteRegKey SHCTX "${APP_PATHS_KEY}"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
