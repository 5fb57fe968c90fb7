import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { brandLogo, quorvaneIcon } from '../../assets/images';
import type { FakeNative } from '../../test/fakeNative';
import { installNativeSide } from '../../test/nativeSide';
import { setFeatureFlag } from '../featureFlags/featureFlags';
import { AboutModal } from './AboutModal';

/** A host screen: the dialog is created closed and opened later, as the sidebar's About button does. */
function Host({ onClose = () => {} }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open about
      </button>
      <AboutModal
        isOpen={open}
        onClose={() => {
          onClose();
          setOpen(false);
        }}
      />
    </>
  );
}

let native: FakeNative;

const openAbout = () => fireEvent.click(screen.getByRole('button', { name: 'Open about' }));
const title = () => screen.getByRole('heading', { level: 3 }).textContent;
const versionCalls = () => native.commandNames().filter((name) => name === 'get_version').length;
const steps = () => within(screen.getByRole('list')).getAllByRole('listitem').map((item) => item.textContent);

beforeEach(() => {
  for (const method of ['log', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  localStorage.clear();
  setFeatureFlag('drussel', false);
  native = installNativeSide({ get_version: () => '1.1.3' });
});

describe('about dialog title', () => {
  it('has no version (and no trailing blank) until get_version answers, then "v1.1.3"', async () => {
    let answer!: (version: string) => void;
    native = installNativeSide({ get_version: () => new Promise<string>((resolve) => (answer = resolve)) });
    render(<Host />);
    openAbout();
    expect(title()).toBe('About Quorvane Ostrelle');
    expect(screen.getByRole('dialog').getAttribute('aria-label')).toBe('About Quorvane Ostrelle');
    await waitFor(() => expect(answer).toBeTypeOf('function'));
    act(() => answer('1.1.3'));
    await waitFor(() => expect(title()).toBe('About Quorvane Ostrelle v1.1.3'));
  });

  it('keeps the title without version when get_version fails, and logs why', async () => {
    native = installNativeSide({
      get_version: () => {
        throw new Error('no version');
      },
    });
    render(<Host />);
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to get app version:', new Error('no version')));
    openAbout();
    expect(title()).toBe('About Quorvane Ostrelle');
  });

  it('asks for the version once, when created, not on each opening', async () => {
    render(<Host />);
    await waitFor(() => expect(versionCalls()).toBe(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    openAbout();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    openAbout();
    expect(title()).toBe('About Quorvane Ostrelle v1.1.3');
    expect(versionCalls()).toBe(1);
  });
});

describe('about dialog body', () => {
  it('shows the logos, the welcome, the help text and the three steps without the drussel flag', async () => {
    render(<Host />);
    openAbout();
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('img', { name: 'Quorvane Logo' }).getAttribute('src')).toBe(brandLogo);
    expect(within(dialog).getByRole('img', { name: 'Quorvane Watermark' }).getAttribute('src')).toBe(quorvaneIcon);
    expect(within(dialog).getAllByRole('heading', { level: 4 }).map((heading) => heading.textContent)).toEqual([
      'Welcome to Quorvane Ostrelle',
      'Getting Started',
      'Need Help?',
    ]);
    expect(
      within(dialog).getByText(
        'Quorvane Ostrelle is a powerful platform for recording and analyzing brain-computer interface (BCI) data. This application allows you to connect and manage your BCI devices, record, and analyze the data.',
      ),
    ).toBeTruthy();
    expect(
      within(dialog).getByText(
        'If you need assistance or have questions about using Quorvane, please refer to our documentation or contact our support team.',
      ),
    ).toBeTruthy();
    expect(steps()).toEqual([
      'Select a device from your paired Bluetooth devices',
      'Configure your recording settings',
      'Start recording your BCI data',
    ]);
    await waitFor(() => expect(title()).toBe('About Quorvane Ostrelle v1.1.3'));
  });

  it('puts the protocol step second while the drussel flag is on, also when it changes with the dialog open', async () => {
    setFeatureFlag('drussel', true);
    render(<Host />);
    openAbout();
    expect(steps()).toEqual([
      'Select a device from your paired Bluetooth devices',
      'Choose the appropriate protocol (Drussel or Strova)',
      'Configure your recording settings',
      'Start recording your BCI data',
    ]);
    act(() => setFeatureFlag('drussel', false));
    expect(steps()).toHaveLength(3);
    await waitFor(() => expect(versionCalls()).toBe(1));
  });

  it.each([
    { way: 'the close button', close: () => fireEvent.click(screen.getByRole('button', { name: 'Close' })) },
    { way: 'a press outside', close: () => fireEvent.mouseDown(document.body) },
  ])('closes through $way', async ({ close }) => {
    const onClose = vi.fn();
    render(<Host onClose={onClose} />);
    openAbout();
    close();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(versionCalls()).toBe(1));
  });
});
