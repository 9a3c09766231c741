; Veltrana's Windows installer (NSIS 3, 64-bit), built by scripts/package-windows.sh:
;   makensis -DVERSION=16.0.0 -DSTAGE=<folder> -DGUIDES=<folder> -DOUTDIR=<dist> -DICON=<.ico> veltrana.nsi
; STAGE holds veltrana.exe, fonts\, licenses\ and README.md; GUIDES the HTML guides
; with whatever they show (it may be empty).
;
; The program keeps its data in its working folder, so the shortcuts start it in a
; folder of the user's own, Documents\Veltrana, made here; the guides are copied
; there for the menu to open. Uninstalling removes the program and keeps that folder.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION | STAGE | GUIDES | OUTDIR | ICON
  !error "VERSION, STAGE, GUIDES, OUTDIR and ICON must be defined (-DNAME=value)"
!endif

; The update check offers this same name: setup_veltrana_v{major}.{minor}.{patch}.exe.
!define INSTALLER_NAME "setup_veltrana_v${VERSION}.exe"
!define APP_KEY "Software\Veltrana"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veltrana"
!define DATA_FOLDER "Veltrana"

Name "Veltrana ${VERSION}"
OutFile "${OUTDIR}\${INSTALLER_NAME}"
BrandingText "Veltrana ${VERSION}"

; Per user by default; "for all users" (Program Files) when the user chooses it
; and may: /AllUsers and /CurrentUser choose it on the command line.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "Veltrana"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${APP_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Lancer Veltrana"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "French"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "Veltrana"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation de Veltrana ${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "CompanyName" "Tarnell"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "Tarnell"

Var DataDir

; The data folder and the shortcuts belong to the user who installs, whatever the
; install mode: the working folder is a folder of that user's.
!macro UserContext
  SetShellVarContext current
  StrCpy $DataDir "$DOCUMENTS\${DATA_FOLDER}"
!macroend
!macro ModeContext
  ${If} $MultiUser.InstallMode == "AllUsers"
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Function RunProgram
  !insertmacro UserContext
  SetOutPath "$DataDir"
  Exec '"$INSTDIR\veltrana.exe"'
FunctionEnd

Section "Veltrana" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\veltrana.exe"
  File "${STAGE}\README.md"
  SetOutPath "$INSTDIR\fonts"
  File "${STAGE}\fonts\*"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}\licenses\*"
  SetOutPath "$INSTDIR\guides"
  File /nonfatal /r "${GUIDES}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The user's data folder: made once, never emptied; the guides follow the version.
  !insertmacro UserContext
  CreateDirectory "$DataDir"
  CreateDirectory "$DataDir\samples"
  CopyFiles /SILENT "$INSTDIR\guides\*" "$DataDir"
  ; A shortcut's working folder is the output path when it is made.
  SetOutPath "$DataDir"
  CreateShortcut "$SMPROGRAMS\Veltrana.lnk" "$INSTDIR\veltrana.exe" "" "$INSTDIR\veltrana.exe" 0 SW_SHOWNORMAL "" "Veltrana ${VERSION}"
  !insertmacro ModeContext

  ; "Apps & features": per machine under HKLM, per user under HKCU (SHCTX follows the mode).
  WriteRegStr SHCTX "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${APP_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${APP_KEY}" "DataFolder" "$DataDir"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Veltrana"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Tarnell"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veltrana.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Raccourci sur le Bureau" SecDesktop
  !insertmacro UserContext
  SetOutPath "$DataDir"
  CreateShortcut "$DESKTOP\Veltrana.lnk" "$INSTDIR\veltrana.exe" "" "$INSTDIR\veltrana.exe" 0 SW_SHOWNORMAL "" "Veltrana ${VERSION}"
  !insertmacro ModeContext
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "Le programme, ses polices et ses licences, les guides ; le dossier de données Documents\${DATA_FOLDER} et le raccourci du menu Démarrer."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "Un raccourci sur le Bureau, qui démarre lui aussi dans Documents\${DATA_FOLDER}."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; The program's own files only: the data folder (memories.db, info.txt, the CSV
  ; backups, samples\, the copied guides) stays the user's.
  Delete "$INSTDIR\veltrana.exe"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\guides"
  RMDir /r "$INSTDIR\fonts"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  SetShellVarContext current
  Delete "$SMPROGRAMS\Veltrana.lnk"
  Delete "$DESKTOP\Veltrana.lnk"
  !insertmacro ModeContext

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${APP_KEY}"
SectionEnd
