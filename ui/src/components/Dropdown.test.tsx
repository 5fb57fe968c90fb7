import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Star } from 'lucide-react';
import { describe, expect, it, vi } from 'vitest';
import { Dropdown, type DropdownItem } from './Dropdown';

function renderDropdown(items: DropdownItem[], props: Partial<Parameters<typeof Dropdown>[0]> = {}) {
  render(
    <div>
      <p>Elsewhere</p>
      <Dropdown label="Strova Protocol" title="Protocol" items={items} {...props} />
    </div>,
  );
  return screen.getByRole('button', { name: /Strova Protocol/ });
}

describe('Dropdown', () => {
  it('names its control by caption and choice, and opens and closes on press', async () => {
    const control = renderDropdown([{ label: 'One' }]);
    expect(control.getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('button', { name: 'Protocol Strova Protocol' })).toBe(control);
    expect(control.title).toBe('Strova Protocol');
    await userEvent.click(control);
    expect(control.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('One')).toBeTruthy();
    await userEvent.click(control);
    expect(screen.queryByText('One')).toBeNull();
  });

  it('choosing a plain entry calls it once, closes the menu and does not navigate', async () => {
    const onClick = vi.fn();
    const control = renderDropdown([{ label: 'Edit', onClick, icon: Star }]);
    await userEvent.click(control);
    const entry = screen.getByRole('link', { name: 'Edit' });
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    act(() => void entry.dispatchEvent(click));
    expect(click.defaultPrevented).toBe(true);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('link', { name: 'Edit' })).toBeNull();
  });

  it('a radio entry shows its state; choosing it, even when already checked, calls it and closes', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const control = renderDropdown([
      { label: 'Strict', isRadio: true, checked: true, onClick: first },
      { label: 'Lenient', isRadio: true, checked: false, onClick: second },
    ]);
    await userEvent.click(control);
    const strict = screen.getByRole('radio', { name: 'Strict' }) as HTMLInputElement;
    expect(strict.checked).toBe(true);
    expect(strict.id).toBe('radio-0');
    expect((screen.getByRole('radio', { name: 'Lenient' }) as HTMLInputElement).checked).toBe(false);
    await userEvent.click(screen.getByText('Strict'));
    expect(first).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('radio')).toBeNull();
  });

  it('the delete button calls only onDelete and leaves the menu open', async () => {
    const onClick = vi.fn();
    const onDelete = vi.fn();
    const control = renderDropdown([{ label: 'Headset A', onClick, onDelete }]);
    await userEvent.click(control);
    await userEvent.click(screen.getByRole('button', { name: 'Remove Headset A' }));
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(onClick).not.toHaveBeenCalled();
    expect(screen.getByRole('link', { name: 'Headset A' })).toBeTruthy();
  });

  it('a press on its caption keeps the menu open; a press elsewhere closes it', async () => {
    const control = renderDropdown([{ label: 'One' }]);
    await userEvent.click(control);
    fireEvent.mouseDown(screen.getByText('Protocol'));
    expect(screen.getByText('One')).toBeTruthy();
    fireEvent.mouseDown(screen.getByText('Elsewhere'));
    expect(screen.queryByText('One')).toBeNull();
  });

  it('Escape closes the menu and gives the focus back to the control', async () => {
    const control = renderDropdown([{ label: 'One' }]);
    await userEvent.click(control);
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByText('One')).toBeNull();
    expect(document.activeElement).toBe(control);
  });

  it('disabled, never opens and shows its tooltip only while hovered', async () => {
    const control = renderDropdown([{ label: 'One' }], { disabled: true, tooltip: 'Detach the headset first' });
    expect((control as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(control);
    expect(screen.queryByText('One')).toBeNull();
    expect(screen.queryByRole('tooltip')).toBeNull();
    const wrapper = control.parentElement!;
    fireEvent.mouseEnter(wrapper);
    expect(screen.getByRole('tooltip').textContent).toBe('Detach the headset first');
    fireEvent.mouseLeave(wrapper);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('enabled, shows no tooltip on hover', () => {
    const control = renderDropdown([], { tooltip: 'Detach the headset first' });
    fireEvent.mouseEnter(control.parentElement!);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('a rich label carries no hover title', () => {
    render(<Dropdown label={<strong>Standard</strong>} items={[]} />);
    expect(screen.getByRole('button').hasAttribute('title')).toBe(false);
    expect(screen.getByText('Select an option')).toBeTruthy();
  });
});
