
$ErrorActionPreference = 'Stop'
$mayHaveChanged = $false
$actual = $null
$levels = [int[]]@()
function Send-Receipt([string]$state) {
    [ordered]@{ state = $state; actual = $actual; monitorId = $expected; supportedLevels = [int[]]@($levels); mayHaveChanged = $mayHaveChanged } | ConvertTo-Json -Compress
}
function Get-ActiveDisplays {
    Get-CimInstance -Namespace 'root/WMI' -ClassName 'WmiMonitorBrightness' | Where-Object { $_.Active -eq $true }
}
function Test-ExpectedDisplay($active) {
    $active.Count -eq 1 -and [string]::Equals([string]$active[0].InstanceName, $expected, [StringComparison]::Ordinal)
}
try {
    $active = @(Get-ActiveDisplays)
    if (-not (Test-ExpectedDisplay $active)) { Send-Receipt 'displayChanged'; exit 0 }
    $display = $active[0]
    $levels = [int[]]@(@(foreach ($level in $display.Level) { [int]$level }) | Sort-Object -Unique)
    $outOfRange = @($levels | Where-Object { $_ -lt 0 -or $_ -gt 100 })
    if ($levels.Count -eq 0 -or $levels.Count -gt 101 -or $outOfRange.Count -gt 0 -or $levels -notcontains [int]$target) {
        Send-Receipt 'levelsChanged'; exit 0
    }
    $actual = [int]$display.CurrentBrightness
    if ($levels -notcontains $actual) { $actual = $null; Send-Receipt 'invalidReadback'; exit 0 }
    if ($actual -eq [int]$target) { Send-Receipt 'confirmed'; exit 0 }
    $methods = @(Get-CimInstance -Namespace 'root/WMI' -ClassName 'WmiMonitorBrightnessMethods' |
        Where-Object { [string]::Equals([string]$_.InstanceName, $expected, [StringComparison]::Ordinal) })
    if ($methods.Count -ne 1) { Send-Receipt 'unsupported'; exit 0 }
    $mayHaveChanged = $true
    $actual = $null
    $result = Invoke-CimMethod -InputObject $methods[0] -MethodName 'WmiSetBrightness' -Arguments @{ Timeout = [uint32]0; Brightness = [byte]$target }
    if ($result.ReturnValue -ne 0) { Send-Receipt 'methodFailed'; exit 0 }
    $watch = [System.Diagnostics.Stopwatch]::StartNew()
    do {
        $active = @(Get-ActiveDisplays)
        if (-not (Test-ExpectedDisplay $active)) { $actual = $null; Send-Receipt 'displayChanged'; exit 0 }
        $actual = [int]$active[0].CurrentBrightness
        if ($levels -notcontains $actual) { $actual = $null; Send-Receipt 'invalidReadback'; exit 0 }
        if ($actual -eq [int]$target) { Send-Receipt 'confirmed'; exit 0 }
        Start-Sleep -Milliseconds 200
    } while ($watch.ElapsedMilliseconds -lt 3000)
    Send-Receipt 'unconfirmed'
} catch {
    Send-Receipt 'failed'
}
exit 0
