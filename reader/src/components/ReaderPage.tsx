import { useRef } from 'preact/hooks';
import { inDesktopWindow } from '../bridge';
import { BRIGHTNESS_MESSAGES, runBrightness } from '../brightness';
import { resetProfiles, selectProfile, setRemember, updateSelectedProfile } from '../comfort';
import { PROFILE_LIMITS, selectedProfile, THEMES, type Theme } from '../profiles';
import { MAX_TEXT_CHARS, openTextFile, setReaderText, toggleFocusView } from '../readerText';
import type { ReaderState } from '../store';
import { FileButton } from './FileButton';

const EMPTY_TEXT_HINT = 'Paste or open some text to begin.';

interface SliderProps {
  id: string;
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  readout: string;
  onValue: (value: number) => void;
}

function Slider({ id, label, min, max, step, value, readout, onValue }: SliderProps) {
  return (
    <div class="field">
      <div class="field-head">
        <label for={id}>{label}</label>
        {/* A plain span: an output element would be a second live status region. */}
        <span class="readout">{readout}</span>
      </div>
      <input
        id={id}
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-valuetext={readout}
        onInput={(event) => onValue((event.currentTarget as HTMLInputElement).valueAsNumber)}
      />
    </div>
  );
}

function SettingsPanel({ state }: { state: ReaderState }) {
  const profile = selectedProfile(state.profiles, state.selectedId);
  const { busy, changed } = state.brightness;
  return (
    <section class="card settings-panel" aria-labelledby="settings-title">
      <h2 id="settings-title" class="span-all">Comfort profile</h2>
      <div class="profile-grid span-all">
        {state.profiles.map((entry) => (
          <button
            key={entry.id}
            type="button"
            class="profile-button"
            aria-pressed={entry.id === profile.id}
            onClick={() => selectProfile(entry.id)}
          >
            {entry.name}
          </button>
        ))}
      </div>
      <Slider
        id="font-size"
        label="Text size"
        {...PROFILE_LIMITS.fontSize}
        step={1}
        value={profile.fontSize}
        readout={`${profile.fontSize} px`}
        onValue={(fontSize) => updateSelectedProfile({ fontSize })}
      />
      <Slider
        id="line-height"
        label="Line spacing"
        {...PROFILE_LIMITS.lineHeight}
        step={0.05}
        value={profile.lineHeight}
        readout={`${profile.lineHeight.toFixed(2)}×`}
        onValue={(lineHeight) => updateSelectedProfile({ lineHeight })}
      />
      <Slider
        id="line-width"
        label="Line width"
        {...PROFILE_LIMITS.width}
        step={1}
        value={profile.width}
        readout={`${profile.width} characters`}
        onValue={(width) => updateSelectedProfile({ width })}
      />
      <div class="field">
        <label for="theme">Color theme</label>
        <select
          id="theme"
          value={profile.theme}
          onChange={(event) => updateSelectedProfile({ theme: (event.currentTarget as HTMLSelectElement).value as Theme })}
        >
          {THEMES.map((entry) => (
            <option key={entry.theme} value={entry.theme}>{entry.label}</option>
          ))}
        </select>
      </div>
      <hr class="span-all" />
      <h3 class="span-all">Windows brightness</h3>
      <p class="note span-all">
        Changes a single supported internal display only, after you press Apply. Multiple or unsupported displays are left alone.
      </p>
      <Slider
        id="brightness"
        label="Brightness"
        {...PROFILE_LIMITS.brightness}
        step={1}
        value={profile.brightness}
        readout={`${profile.brightness}%`}
        onValue={(brightness) => updateSelectedProfile({ brightness })}
      />
      <div class="field brightness-actions">
        <button type="button" class="panel-button" disabled={busy || !inDesktopWindow} onClick={() => void runBrightness('apply')}>
          Apply to Windows display
        </button>
        <button type="button" class="panel-button" disabled={busy || !changed} onClick={() => void runBrightness('restore')}>
          Restore original brightness
        </button>
        {changed && <p class="brightness-warning">{BRIGHTNESS_MESSAGES.warning}</p>}
      </div>
      <label class="check span-all">
        <input
          type="checkbox"
          checked={state.remember}
          onChange={(event) => setRemember((event.currentTarget as HTMLInputElement).checked)}
        />
        Remember comfort preferences on this device
      </label>
      <p class="note span-all">Reader text and optical inputs are not saved in these preferences.</p>
      <button type="button" class="panel-button" onClick={resetProfiles}>Reset comfort preferences</button>
    </section>
  );
}

function ReadingArea({ state }: { state: ReaderState }) {
  const profile = selectedProfile(state.profiles, state.selectedId);
  const surface = useRef<HTMLDivElement>(null);
  return (
    <div class="reading-area">
      <div class="reader-toolbar">
        <FileButton label="Open text" pickerLabel="Open text file" accept=".txt,.md,text/plain" onFile={openTextFile} />
        <button type="button" onClick={() => void toggleFocusView(surface.current)}>
          {state.fullScreen ? 'Exit full screen' : 'Focus view'}
        </button>
      </div>
      {/* Sizes come from the profile through CSSOM properties, which the style policy allows. */}
      <div
        ref={surface}
        class={`reading-surface theme-${profile.theme}`}
        role="region"
        aria-label="Reader preview"
        tabIndex={0}
        style={{ fontSize: `${profile.fontSize}px`, lineHeight: String(profile.lineHeight) }}
      >
        <div class="reading-text" style={{ maxWidth: `${profile.width}ch` }}>
          {state.text === '' ? EMPTY_TEXT_HINT : state.text}
        </div>
        {state.fullScreen && (
          <button type="button" class="exit-focus" onClick={() => void toggleFocusView(surface.current)}>
            Exit focus view (Esc)
          </button>
        )}
      </div>
      <label class="text-label" for="reader-text">Your text · session only</label>
      <textarea
        id="reader-text"
        rows={5}
        maxLength={MAX_TEXT_CHARS}
        value={state.text}
        onInput={(event) => setReaderText((event.currentTarget as HTMLTextAreaElement).value)}
      />
      <p class="note">Plain text only. File content is displayed as text, never executed.</p>
    </div>
  );
}

export function ReaderPage({ state }: { state: ReaderState }) {
  return (
    <section class="page reader-page">
      <div class="page-heading">
        <div>
          <p class="eyebrow">MAKE ROOM TO READ</p>
          <h1>A little easier on the eyes</h1>
          <p class="lead">Adjust this reader to suit you. Open a plain-text file or paste your own words.</p>
        </div>
        <span class="tag">No account needed</span>
      </div>
      <div class="reader-columns">
        <SettingsPanel state={state} />
        <ReadingArea state={state} />
      </div>
    </section>
  );
}
