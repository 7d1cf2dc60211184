# Runs scripts unchanged in this PowerShell with recording stand-ins for what only Windows has
# (the registry drive's New-Item, Set-ItemProperty and Remove-Item, Start-Sleep, the WScript.Shell
# COM object and its shortcut) and writes, for each script, its parse errors, the error that
# stopped it and every call that reached a stand-in, with the parameters as they were bound.
#   pwsh -NoProfile -NonInteractive -File powershell_driver.ps1 CASES.json RESULTS.json
# CASES.json: [{"script": TEXT, "home": FOLDER}, ...]; HOME is set to FOLDER while the script
# runs, so that [Environment]::GetFolderPath('Desktop') gives FOLDER/Desktop.
param([Parameter(Mandatory)][string]$CasesFile, [Parameter(Mandatory)][string]$ResultsFile)

$ErrorActionPreference = 'Stop'
$cases = @([System.IO.File]::ReadAllText($CasesFile) | ConvertFrom-Json)

function Add-Call([string]$Command, [System.Collections.IDictionary]$Parameters) {
  $call = [ordered]@{ command = $Command }
  foreach ($name in $Parameters.Keys) {
    $value = $Parameters[$name]
    if ($value -is [switch]) {
      $value = $value.IsPresent
    } elseif ($value -is [enum]) {
      $value = $value.ToString()
    } elseif ($value -is [array] -and $value.Count -eq 1) {
      $value = $value[0]
    }
    $call[$name] = $value
  }
  $global:KorvalisCalls.Add([pscustomobject]$call)
}

# Functions take precedence over cmdlets of the same name; [CmdletBinding()] gives them the
# common parameters (-ErrorAction) and the cmdlets' binding of abbreviations such as -COM.
function New-Item {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string[]]$Path, [string]$Name, [string]$ItemType,
    [object]$Value, [switch]$Force)
  Add-Call 'New-Item' $PSBoundParameters
}

function Set-ItemProperty {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string[]]$Path, [string[]]$LiteralPath,
    [Parameter(Position = 1)][string]$Name, [Parameter(Position = 2)][object]$Value,
    [switch]$Force)
  Add-Call 'Set-ItemProperty' $PSBoundParameters
}

# -Path takes wildcards ([ ] * ?), -LiteralPath does not: the record says which one was used.
function Remove-Item {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string[]]$Path, [string[]]$LiteralPath, [switch]$Recurse,
    [switch]$Force)
  Add-Call 'Remove-Item' $PSBoundParameters
}

function Start-Sleep {
  [CmdletBinding()]
  param([Parameter(Position = 0)][double]$Seconds, [int]$Milliseconds)
  Add-Call 'Start-Sleep' $PSBoundParameters
}

# WScript.Shell with CreateShortcut, whose object holds the shortcut's properties (setting any
# other one fails, as on the COM object) and records them when saved.
function New-Object {
  [CmdletBinding()]
  param([Parameter(Position = 0)][string]$TypeName, [string]$ComObject, [object[]]$ArgumentList)
  Add-Call 'New-Object' $PSBoundParameters
  if ($ComObject -ne 'WScript.Shell') {
    throw "No stand-in for this object"
  }
  $shell = [pscustomobject]@{}
  $shell | Add-Member -MemberType ScriptMethod -Name CreateShortcut -Value {
    param([string]$PathLink)
    Add-Call 'CreateShortcut' ([ordered]@{ PathLink = $PathLink })
    $shortcut = [pscustomobject]@{ TargetPath = ''; Arguments = ''; WorkingDirectory = '';
      IconLocation = ''; Description = ''; Hotkey = ''; WindowStyle = 1 }
    $shortcut | Add-Member -MemberType ScriptMethod -Name Save -Value {
      Add-Call 'Save' ([ordered]@{ TargetPath = $this.TargetPath; Arguments = $this.Arguments;
          WorkingDirectory = $this.WorkingDirectory; IconLocation = $this.IconLocation })
    }
    return $shortcut
  }
  return $shell
}

$results = foreach ($case in $cases) {
  $tokens = $null
  $errors = $null
  [void][System.Management.Automation.Language.Parser]::ParseInput($case.script, [ref]$tokens,
    [ref]$errors)
  [Environment]::SetEnvironmentVariable('HOME', $case.home)
  $global:KorvalisCalls = [System.Collections.Generic.List[object]]::new()
  $failure = $null
  try {
    $null = & ([ScriptBlock]::Create($case.script))
  } catch {
    $failure = $_.ToString()
  }
  [ordered]@{
    parseErrors = @($errors | ForEach-Object { $_.Message })
    failure = $failure
    calls = @($global:KorvalisCalls)
  }
}
[System.IO.File]::WriteAllText($ResultsFile,
  (ConvertTo-Json -InputObject @($results) -Depth 8 -Compress))
