# Defines the two management cmdlets the brightness scripts call as functions that emulate the
# WmiMonitorBrightness and WmiMonitorBrightnessMethods classes from scenario.json in the folder
# named by LUMENPAGE_FAKE_FOLDER (the same scenario format as the fake interpreter's). The set
# method writes the new level back and logs one line, as the fake interpreter does.
$LumenpageScenarioPath = Join-Path $env:LUMENPAGE_FAKE_FOLDER 'scenario.json'
$LumenpageLogPath = Join-Path $env:LUMENPAGE_FAKE_FOLDER 'log.txt'
function Read-LumenpageScenario { Get-Content -Raw -LiteralPath $LumenpageScenarioPath | ConvertFrom-Json }
function Test-LumenpageKey($object, [string]$name) { $null -ne $object.PSObject.Properties[$name] }
function Get-CimInstance {
    param([Parameter(Mandatory)][string]$Namespace, [Parameter(Mandatory)][string]$ClassName)
    if ($Namespace -cne 'root/WMI') { throw "Invalid namespace $Namespace" }
    $scenario = Read-LumenpageScenario
    if ((Test-LumenpageKey $scenario 'throwAt') -and $scenario.throwAt -ceq 'activeQuery') { throw 'Generic failure' }
    if ($ClassName -ceq 'WmiMonitorBrightness') {
        foreach ($display in @($scenario.displays)) {
            [pscustomobject]@{
                InstanceName = [string]$display.InstanceName
                Active = [bool]$display.Active
                CurrentBrightness = [byte]$display.CurrentBrightness
                Level = if ($null -eq $display.Level) { $null } else { [byte[]]@($display.Level) }
            }
        }
    } elseif ($ClassName -ceq 'WmiMonitorBrightnessMethods') {
        $names = if (Test-LumenpageKey $scenario 'methods') { @($scenario.methods) } else { @($scenario.displays | ForEach-Object { $_.InstanceName }) }
        foreach ($name in $names) { [pscustomobject]@{ InstanceName = [string]$name; Active = $true } }
    } else {
        throw "Invalid class $ClassName"
    }
}
function Invoke-CimMethod {
    param([Parameter(Mandatory)]$InputObject, [Parameter(Mandatory)][string]$MethodName, [Parameter(Mandatory)][System.Collections.IDictionary]$Arguments)
    if ($MethodName -cne 'WmiSetBrightness') { throw "Invalid method $MethodName" }
    if ($Arguments.Count -ne 2 -or $Arguments['Timeout'] -isnot [uint32] -or $Arguments['Brightness'] -isnot [byte]) { throw 'Invalid method parameters' }
    $scenario = Read-LumenpageScenario
    $identity = [string]$InputObject.InstanceName
    Add-Content -LiteralPath $LumenpageLogPath -Encoding utf8NoBOM -Value (@{ event = 'set'; expected = $identity; target = [int]$Arguments['Brightness'] } | ConvertTo-Json -Compress)
    if ((Test-LumenpageKey $scenario 'throwAt') -and $scenario.throwAt -ceq 'set') { throw 'Generic failure' }
    $returnValue = if (Test-LumenpageKey $scenario 'setReturnValue') { [uint32]$scenario.setReturnValue } else { [uint32]0 }
    if ($returnValue -eq 0) {
        $changes = if (Test-LumenpageKey $scenario 'onSet') { $scenario.onSet } else { [pscustomobject]@{ CurrentBrightness = [int]$Arguments['Brightness'] } }
        foreach ($display in @($scenario.displays)) {
            if ([string]::Equals([string]$display.InstanceName, $identity, [StringComparison]::Ordinal)) {
                foreach ($property in $changes.PSObject.Properties) { $display | Add-Member -NotePropertyName $property.Name -NotePropertyValue $property.Value -Force }
            }
        }
        Set-Content -LiteralPath $LumenpageScenarioPath -Encoding utf8NoBOM -Value ($scenario | ConvertTo-Json -Depth 8)
    }
    [pscustomobject]@{ ReturnValue = $returnValue }
}
