import { useReaderState } from '../useReaderState';
import { Frame } from './Frame';
import { ReaderPage } from './ReaderPage';
import { BillingPage, HistoryPage, PrivacyPage, ResearchPage } from './SidePages';

export function App() {
  const state = useReaderState();
  return (
    <Frame page={state.page} status={state.status}>
      {/* Only the current page exists: leaving the research page discards the lab's frame. */}
      {state.page === 'reader' && <ReaderPage state={state} />}
      {state.page === 'research' && <ResearchPage />}
      {state.page === 'billing' && <BillingPage state={state} />}
      {state.page === 'privacy' && <PrivacyPage state={state} />}
      {state.page === 'history' && <HistoryPage />}
    </Frame>
  );
}
