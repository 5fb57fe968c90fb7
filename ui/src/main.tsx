import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Provider } from 'react-redux';
import { App } from './app/App';
import { makeStore } from './app/store';
import { installBridge } from './bridge/native';
import { installAlignedAnimations } from './lib/alignedAnimations';

const store = makeStore();
installBridge();
installAlignedAnimations();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Provider store={store}>
      <App />
    </Provider>
  </StrictMode>,
);
