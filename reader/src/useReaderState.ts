import { useEffect, useState } from 'preact/hooks';
import { getState, subscribe, type ReaderState } from './store';

/** Redraws the calling component after every state change. */
export function useReaderState(): ReaderState {
  const [state, setLocal] = useState(getState);
  useEffect(() => {
    const stop = subscribe(() => setLocal(getState()));
    // A change that landed between the first render and this subscription.
    setLocal(getState());
    return () => {
      stop();
    };
  }, []);
  return state;
}
