import { exportProfiles, importProfiles } from '../comfort';
import { chooseBillingInterval, clearAppData, openProductWebsite, setClearConfirmation } from '../sidePages';
import type { BillingInterval, ReaderState } from '../store';
import { FileButton } from './FileButton';

export function ResearchPage() {
  return (
    <section class="page card wide-card">
      <p class="eyebrow">EXPERIMENTAL · OPTIONAL</p>
      <h1>Optical research lab</h1>
      <p>
        The included offline lab compares original, enlarged, sharpened and optical-inverse images. It provides
        calibration, both-eye model diagnostics, mismatch tests and a seeded recognition session.
      </p>
      <div class="notice">
        <strong>This cannot establish that you can stop wearing glasses.</strong>
        <p>
          Prescription alone does not fully describe an eye. A model can improve its numerical score while making a
          real image harder to read. Human benefit has not been demonstrated for this app.
        </p>
      </div>
      <p>
        Opens in a separate sandboxed panel. The lab has no native Windows permissions, payment access, or network
        connection. Your optical settings stay in that panel unless you choose to export them.
      </p>
      <details class="lab-disclosure">
        <summary>Open the offline optical lab</summary>
        <iframe
          class="lab-frame"
          title="Offline optical research lab"
          src="./research/index.html"
          sandbox="allow-scripts allow-downloads"
        />
      </details>
    </section>
  );
}

const BILLING_INTERVALS: readonly { interval: BillingInterval; label: string }[] = [
  { interval: 'month', label: 'Monthly subscription' },
  { interval: 'year', label: 'Annual subscription (once per year)' },
];

export function BillingPage({ state }: { state: ReaderState }) {
  return (
    <section class="page card wide-card">
      <p class="eyebrow">MONTHLY OR ANNUAL</p>
      <h1>Simple subscriptions, when ready</h1>
      <p>
        The local reader is available in this review build. A verified payment service must be configured and tested
        before subscriptions can be sold.
      </p>
      <fieldset class="billing-interval">
        <legend>Billing interval</legend>
        {BILLING_INTERVALS.map((entry) => (
          <label key={entry.interval} class="radio">
            <input
              type="radio"
              name="interval"
              value={entry.interval}
              checked={state.billingInterval === entry.interval}
              onChange={() => chooseBillingInterval(entry.interval)}
            />
            {entry.label}
          </label>
        ))}
      </fieldset>
      <p class="notice" role="note">Not connected. No payments or paid features are active in this build.</p>
      <button type="button" disabled>Stripe Checkout not connected</button>
      <p>
        No card form, secret key, simulated purchase, or local coupon unlock is included. Once connected, Stripe-hosted
        Checkout and Customer Portal handle payment details and cancellation; only the server can confirm subscription
        access.
      </p>
      <p class="note">
        Pricing, tax, refund policy, support contact, approved product name and release validation remain launch decisions.
      </p>
    </section>
  );
}

const PRIVACY_STATEMENTS = [
  'No login, password, analytics, trackers, cloud sync or telemetry in this build',
  'Reader text is session-only. Remembering comfort preferences is optional',
  'The research lab stores optical inputs in memory; personal-data export is opt-in',
  'A future subscription service should receive account and billing information only, never prescription or reader text',
  'Windows WebView2 or your browser may keep cache, history or restored form data. Portable means no app installer, not guaranteed zero disk traces',
];

export function PrivacyPage({ state }: { state: ReaderState }) {
  return (
    <section class="page card wide-card">
      <p class="eyebrow">PRIVATE BY DEFAULT</p>
      <h1>What stays on your device</h1>
      <ul class="statements">
        {PRIVACY_STATEMENTS.map((statement) => <li key={statement}>{statement}</li>)}
      </ul>

      <h2>Your comfort profiles</h2>
      <div class="actions">
        <button type="button" onClick={exportProfiles}>Export comfort profiles</button>
        <FileButton label="Import comfort profiles" pickerLabel="Import comfort profiles" accept=".json,application/json"
          onFile={importProfiles} />
      </div>
      <p class="note">Exports contain appearance preferences only. Import replaces current profiles after validation.</p>

      <h2>Clear local app data</h2>
      <p>
        Removes saved comfort preferences and the older prototype account record, including its plaintext password and
        prescription fields if present. Downloaded files and browser backups are unaffected.
      </p>
      {state.clearConfirmationOpen ? (
        <div class="notice">
          <p>Clear saved Lumenpage data and reset this reader?</p>
          <div class="actions">
            <button type="button" onClick={clearAppData}>Yes, clear app data</button>
            <button type="button" onClick={() => setClearConfirmation(false)}>Cancel</button>
          </div>
        </div>
      ) : (
        <button type="button" onClick={() => setClearConfirmation(true)}>Clear saved app data</button>
      )}

      <h2>Safety &amp; support</h2>
      <p>
        This is a pre-release utility, not a diagnosis, eye test or replacement for prescribed correction. Stop if you
        feel discomfort. Actual Windows hardware, signed portable executable and human benefit remain unverified.
      </p>
      <button type="button" onClick={() => void openProductWebsite()}>Open product website</button>
    </section>
  );
}

export function HistoryPage() {
  return (
    <section class="page card wide-card">
      <h1>Lumenpage update history</h1>
      <iframe
        class="history-frame"
        title="Lumenpage version and update history"
        src="/update-history.html"
        sandbox="allow-popups allow-popups-to-escape-sandbox"
      />
    </section>
  );
}
