// Actions of the side pages: navigation, billing interval, clearing app data, the website link.
import { failureText, nativeInvoke } from './bridge';
import { checkApprovedLink, PRODUCT_URL } from './link';
import { removeAppData } from './preferences';
import { builtInProfiles, DEFAULT_PROFILE_ID } from './profiles';
import { SAMPLE_TEXT } from './sampleText';
import { setState, setStatus, type BillingInterval, type PageId } from './store';

export const SIDE_PAGE_MESSAGES = {
  cleared: 'Lumenpage saved preferences and older prototype account record cleared. Reader text reset. Exported files and browser backups are not erased.',
  notCleared: 'Local storage could not be cleared. Use your browser or Windows app-data controls.',
} as const;

export function showPage(page: PageId): void {
  setState({ page });
}

export function chooseBillingInterval(billingInterval: BillingInterval): void {
  setState({ billingInterval });
}

export function setClearConfirmation(open: boolean): void {
  setState({ clearConfirmationOpen: open });
}

/** Storage first: when it cannot be cleared the reader is left exactly as it was. */
export function clearAppData(): void {
  if (!removeAppData()) {
    setStatus(SIDE_PAGE_MESSAGES.notCleared);
    return;
  }
  setState({
    remember: false,
    profiles: builtInProfiles(),
    selectedId: DEFAULT_PROFILE_ID,
    text: SAMPLE_TEXT,
    clearConfirmationOpen: false,
    status: SIDE_PAGE_MESSAGES.cleared,
  });
}

export async function openProductWebsite(): Promise<void> {
  let url: string;
  try {
    url = checkApprovedLink(PRODUCT_URL);
  } catch (failure) {
    // The page's own failures read "Error: <message>".
    setStatus(String(failure));
    return;
  }
  if (nativeInvoke) {
    try {
      await nativeInvoke('open_external_url', { url });
    } catch (refusal) {
      setStatus(failureText(refusal));
    }
    return;
  }
  try {
    window.open(url, '_blank', 'noopener,noreferrer');
  } catch (failure) {
    setStatus(String(failure));
  }
}
