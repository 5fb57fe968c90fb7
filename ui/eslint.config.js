// The page's lint rules: TypeScript's recommended set and the React hooks rules.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig(
  { ignores: ['dist/', 'e2e/artifacts/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    ...reactHooks.configs.flat.recommended,
    rules: {
      ...reactHooks.configs.flat.recommended.rules,
      'react-hooks/exhaustive-deps': 'error',
      // Several hooks reset their own state in an effect when their input changes (the recording
      // timer, the stall watchdog, forms that follow the selection); left as they are for now.
      'react-hooks/set-state-in-effect': 'off',
    },
  },
  {
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser },
    },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
  {
    // Features listen to native events through nativeEvents.ts, which types and checks payloads.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/bridge/**', 'src/test/**', 'src/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [
            {
              name: '../../bridge/native',
              importNames: ['listen'],
              message: 'Listen through onNativeEvent() of bridge/nativeEvents.ts.',
            },
            { name: '../bridge/native', importNames: ['listen'], message: 'Listen through onNativeEvent() of bridge/nativeEvents.ts.' },
          ],
        },
      ],
    },
  },
  {
    files: ['e2e/**/*.{ts,mjs}', 'scripts/**/*.mjs', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
